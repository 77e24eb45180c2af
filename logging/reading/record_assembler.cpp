#include "logging/reading/record_assembler.h"

#include <utility>

namespace zuda::reading {

namespace {

// Makes `record` the lines found before any record line, keeping its buffer.
void startStray(LogRecord& record, std::string_view line, std::uint64_t cut) {
    std::string text = std::move(record.text);
    record = LogRecord{};
    record.text = std::move(text);
    record.text.assign(line.data(), line.size());
    record.wellFormed = false;
    record.cutBytes = cut;
}

} // namespace

void RecordAssembler::join(const Line& line) {
    if (kept + 1 + line.text.size() > kRecordBound) {
        pending.cutBytes += 1 + line.text.size() + line.cut;
        return;
    }
    pending.text += '\n';
    pending.text.append(line.text.data(), line.text.size());
    pending.cutBytes += line.cut;
    kept += 1 + line.text.size();
}

bool RecordAssembler::addLine(const Line& line, LogRecord& done) {
    LogRecord& next = scratch;
    if (!parseRecordLine(line.text, next)) {
        if (!hasPending) {
            // Lines before the first record stand on their own.
            startStray(pending, line.text, line.cut);
            pending.sortTime = lastTime;
            kept = line.text.size();
            hasPending = true;
        } else {
            join(line);
        }
        return false;
    }
    next.time = parseLineTime(next.timeText(), lastTime);
    if (next.time) {
        lastTime = next.time;
    }
    next.sortTime = lastTime;
    next.cutBytes = line.cut;
    const bool finished = hasPending;
    // Swapped, not moved: every buffer goes on being used.
    if (finished) {
        swap(done, pending);
    }
    swap(pending, scratch);
    kept = line.text.size();
    hasPending = true;
    return finished;
}

bool RecordAssembler::finish(LogRecord& done) {
    if (!hasPending) {
        return false;
    }
    swap(done, pending);
    hasPending = false;
    return true;
}

void BackwardRecordAssembler::appendFollowing(LogRecord& record, std::uint64_t firstCut) {
    record.cutBytes = firstCut + followingCut;
    std::size_t kept = record.text.size() - record.messageStart;
    // The lines nearest the record line are kept, the farther ones counted.
    for (const std::string& line : following) {
        if (kept + 1 + line.size() > kRecordBound) {
            record.cutBytes += 1 + line.size();
            continue;
        }
        record.text += '\n';
        record.text += line;
        kept += 1 + line.size();
    }
    following.clear();
    followingBytes = 0;
    followingCut = 0;
}

bool BackwardRecordAssembler::addLine(const Line& line, LogRecord& done) {
    if (!parseRecordLine(line.text, done)) {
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
    done.time = parseLineTime(done.timeText(), nextTime, TimeOrder::Before);
    if (done.time) {
        nextTime = done.time;
    }
    done.sortTime = nextTime;
    appendFollowing(done, line.cut);
    start = line.start;
    return true;
}

bool BackwardRecordAssembler::finish(LogRecord& done) {
    if (following.empty()) {
        return false;
    }
    // As the forward reading places them: with no record before, first.
    startStray(done, following.front(), 0);
    followingBytes -= 1 + following.front().size();
    following.pop_front();
    appendFollowing(done, 0);
    start = earliest;
    return true;
}

} // namespace zuda::reading
