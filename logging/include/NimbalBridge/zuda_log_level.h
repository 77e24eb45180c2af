#pragma once

namespace zuda {

// Larger is more severe. A target writes a record whose level is at least its
// own; any value outside the table prints as "ALL".
enum Log_Level : int {
    LEVEL_TRACE = 10,
    LEVEL_DEBUG = 20,
    LEVEL_INFO = 30,
    LEVEL_WARN = 40,
    LEVEL_ERROR = 50,
    LEVEL_FATAL = 60,
    LEVEL_NONE = 70,
};

} // namespace zuda
