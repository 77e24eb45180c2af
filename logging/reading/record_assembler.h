#pragma once

#include "logging/reading/file_lines.h"
#include "logging/reading/log_record.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace zuda::reading {

// The most bytes of lines a record keeps: its line and the lines that follow
// it up to this, and no more lines after (they are counted in cutBytes). So
// one record followed by any amount of lines that are no records holds at
// most this much.
inline constexpr std::size_t kRecordBound = 64 * 1024;

// Turns the lines of one file, in order, into records: each record line
// starts a record, and the lines after it that are no record lines join its
// message. The time of each record is read with the record before as its
// reference (see parseLineTime).
class RecordAssembler {
public:
    // Takes the next line (without its line feed). True when that line began a
    // new record and so finished the one before, which is moved to `done`.
    bool addLine(const Line& line, LogRecord& done);
    bool addLine(std::string_view line, LogRecord& done) { return addLine(Line{line}, done); }

    // Hands out the record still being assembled; false when there is none.
    bool finish(LogRecord& done);

private:
    void join(const Line& line);

    LogRecord pending;
    LogRecord scratch;
    bool hasPending = false;
    std::size_t kept = 0;
    std::optional<Millis> lastTime;
};

// The same, for lines that come last first (BackwardLines): the lines that
// are no records wait until the record line before them comes. The time of
// each record is read with the record after it as its reference.
class BackwardRecordAssembler {
public:
    // True when `line` is a record line, which with the lines after it (taken
    // before) makes the record moved to `done`.
    bool addLine(const Line& line, LogRecord& done);
    // At the start of the file: the lines before its first record line, as
    // a record of their own; false when there are none.
    bool finish(LogRecord& done);
    // Where the record last handed out starts in its file.
    std::int64_t recordStart() const { return start; }

private:
    std::deque<std::string> following; // nearest first
    std::size_t followingBytes = 0;
    std::uint64_t followingCut = 0;
    std::int64_t earliest = 0;
    std::int64_t start = 0;
    std::optional<Millis> nextTime;

    // Joins the lines taken since the record line to its message.
    void appendFollowing(LogRecord& record, std::uint64_t firstCut);
};

} // namespace zuda::reading
