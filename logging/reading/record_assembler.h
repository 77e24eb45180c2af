#pragma once

#include "logging/reading/log_record.h"

#include <string_view>

namespace zuda::reading {

// Turns the lines of one file, in order, into records: each record line
// starts a record, and the lines after it that are no record lines join its
// message. The time of each record is read with the record before as its
// reference (see parseLineTime).
class RecordAssembler {
public:
    // Takes the next line (without its line feed). True when that line began a
    // new record and so finished the one before, which is moved to `done`.
    bool addLine(std::string_view line, LogRecord& done);

    // Hands out the record still being assembled; false when there is none.
    bool finish(LogRecord& done);

private:
    LogRecord pending;
    bool hasPending = false;
    std::optional<Millis> lastTime;
};

} // namespace zuda::reading
