#include "logging/reading/record_assembler.h"

#include <utility>

namespace zuda::reading {

void RecordAssembler::join(const Line& line) {
    if (kept + 1 + line.text.size() > kRecordBound) {
        pending.cutBytes += 1 + line.text.size() + line.cut;
        return;
    }
    pending.message += '\n';
    pending.message.append(line.text.data(), line.text.size());
    pending.cutBytes += line.cut;
    kept += 1 + line.text.size();
}

bool RecordAssembler::addLine(const Line& line, LogRecord& done) {
    LogRecord& next = scratch;
    if (!parseRecordLine(line.text, next)) {
        if (!hasPending) {
            // Lines before the first record stand on their own.
            pending = LogRecord{};
            pending.wellFormed = false;
            pending.message = line.text;
            pending.cutBytes = line.cut;
            pending.sortTime = lastTime;
            kept = line.text.size();
            hasPending = true;
        } else {
            join(line);
        }
        return false;
    }
    next.time = parseLineTime(next.timeText, lastTime);
    if (next.time) {
        lastTime = next.time;
    }
    next.sortTime = lastTime;
    next.cutBytes = line.cut;
    const bool finished = hasPending;
    // Swapped, not moved: every buffer goes on being used.
    if (finished) {
        std::swap(done, pending);
    }
    std::swap(pending, scratch);
    kept = line.text.size();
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

void BackwardRecordAssembler::messageInto(LogRecord& record, std::string_view first,
                                          std::uint64_t firstCut) {
    record.message.assign(first.data(), first.size());
    record.cutBytes = firstCut + followingCut;
    std::size_t kept = first.size();
    // The lines nearest the record line are kept, the farther ones counted.
    for (std::string& line : following) {
        if (kept + 1 + line.size() > kRecordBound) {
            record.cutBytes += 1 + line.size();
            continue;
        }
        record.message += '\n';
        record.message += line;
        kept += 1 + line.size();
    }
    following.clear();
    followingBytes = 0;
    followingCut = 0;
}

bool BackwardRecordAssembler::addLine(const Line& line, LogRecord& done) {
    LogRecord record;
    if (!parseRecordLine(line.text, record)) {
        // A nearer line comes first: it goes to the front; the farthest go
        // once the kept ones exceed the bound.
        following.emplace_front(line.text);
        followingBytes += 1 + line.text.size();
        followingCut += line.cut;
        earliest = line.start;
        while (followingBytes > kRecordBound && following.size() > 1) {
            followingBytes -= 1 + following.back().size();
            followingCut += 1 + following.back().size();
            following.pop_back();
        }
        return false;
    }
    record.time = parseLineTime(record.timeText, nextTime, TimeOrder::Before);
    if (record.time) {
        nextTime = record.time;
    }
    record.sortTime = nextTime;
    const std::string first = std::move(record.message);
    messageInto(record, first, line.cut);
    start = line.start;
    done = std::move(record);
    return true;
}

bool BackwardRecordAssembler::finish(LogRecord& done) {
    if (following.empty()) {
        return false;
    }
    LogRecord record;
    record.wellFormed = false;
    // As the forward reading places them: with no record before, first.
    record.sortTime = std::nullopt;
    std::string first = std::move(following.front());
    following.pop_front();
    followingBytes -= 1 + first.size();
    messageInto(record, first, 0);
    start = earliest;
    done = std::move(record);
    return true;
}

} // namespace zuda::reading
