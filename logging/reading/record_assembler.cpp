/*
 * Holds one record back until the next record line shows that its message is complete. After the
 * last line the caller must therefore call finish, or the final record is lost.
 */
#include "logging/reading/record_assembler.h"

#include <utility>

namespace zuda::reading {

bool RecordAssembler::addLine(std::string_view line, LogRecord& done) {
    LogRecord next;
    if (!parseRecordLine(line, next)) {
        if (!hasPending) {
            // Lines before the first record stand on their own.
            pending = LogRecord{};
            pending.wellFormed = false;
            pending.message = line;
            pending.sortTime = lastTime;
            hasPending = true;
        } else {
            pending.message += '\n';
            pending.message.append(line.data(), line.size());
        }
        return false;
    }
    next.time = parseLineTime(next.timeText, lastTime);
    if (next.time) {
        lastTime = next.time;
    }
    // This is the record's own time when it could be read, else the last one that could, or
    // nothing if there was none yet.
    next.sortTime = lastTime;
    const bool finished = hasPending;
    if (finished) {
        done = std::move(pending);
    }
    pending = std::move(next);
    hasPending = true;
    return finished;
}

bool RecordAssembler::finish(LogRecord& done) {
    if (!hasPending) {
        return false;
    }
    done = std::move(pending);
    pending = LogRecord{};
    hasPending = false;
    return true;
}

} // namespace zuda::reading
