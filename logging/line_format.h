#pragma once

namespace zuda::detail {

// The texts that make a log line and a segment's name. The reader of the log
// parses what the writer makes from these, so both take them from here.

// Between the fields of a line: time, [level], the six texts, thread, message.
inline constexpr const char* kFieldSeparator = " | ";

// The date and time of a line, in the writer's locale; ":" and the
// milliseconds follow.
inline constexpr const char* kLineDateTimeFormat = "%x %X";

// The local time in a segment's name, "Tamis 07-04-2011 09-05-00.log".
inline constexpr const char* kSegmentStampFormat = "%m-%d-%Y %H-%M-%S";

} // namespace zuda::detail
