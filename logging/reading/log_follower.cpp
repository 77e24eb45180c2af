#include "logging/reading/log_follower.h"

#include "logging/reading/file_lines.h"
#include "logging/reading/log_files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zuda::reading {
namespace {

using nimbal::platform::UniqueFd;

constexpr std::size_t kFollowBlock = 1024 * 1024;
// How many of the newest segments a cut is looked for in: more than one
// only when the log was cut again before the follower woke.
constexpr std::size_t kSegmentsSearched = 8;

void deliverFileFrom(const UniqueFd& file, std::int64_t from, const LogFollower::LineSink& sink) {
    if (!file) {
        return;
    }
    ForwardLines lines;
    lines.setFile(file.get(), from);
    Line line;
    for (;;) {
        while (lines.buffered(line)) {
            sink(line);
        }
        if (lines.readMore() != ReadStep::Got) {
            break;
        }
    }
    if (lines.tail(line)) {
        sink(line);
    }
}

// Where `line` (with its line feed) ends in the file: first where the log's
// bytes would stand when the segment holds the log from its start, else
// wherever it starts a line. -1 when it is not there.
std::int64_t endOfLineIn(const UniqueFd& file, const std::string& line, std::int64_t expectedEnd,
                         bool wholeLine) {
    if (!file) {
        return -1;
    }
    std::string bytes;
    const std::int64_t expectedStart = expectedEnd - static_cast<std::int64_t>(line.size());
    if (expectedStart >= 0 && readAt(file.get(), expectedStart, line.size(), bytes) &&
        bytes == line) {
        std::string before;
        if (!wholeLine || expectedStart == 0 ||
            (readAt(file.get(), expectedStart - 1, 1, before) && before == "\n")) {
            return expectedEnd;
        }
    }
    // Anywhere else (a segment that an interrupted segmentation finished
    // holds the log from further on): one pass in blocks that overlap by a line.
    const std::string needle = "\n" + line;
    std::string window;
    std::int64_t windowStart = -1; // the window begins with a made-up line feed
    window = "\n";
    std::int64_t at = 0;
    for (;;) {
        std::string block;
        readAt(file.get(), at, kFollowBlock, block);
        if (block.empty()) {
            return -1;
        }
        window += block;
        const std::size_t found = window.find(needle);
        if (found != std::string::npos) {
            return windowStart + static_cast<std::int64_t>(found + needle.size());
        }
        at += static_cast<std::int64_t>(block.size());
        const std::size_t keep = std::min(window.size(), needle.size());
        windowStart += static_cast<std::int64_t>(window.size() - keep);
        window.erase(0, window.size() - keep);
    }
}

} // namespace

LogFollower::LogFollower(LogFolder logFolder, ProblemSink problemSink)
    : logs(std::move(logFolder)), problems(std::move(problemSink)), name(logs->logName()) {
    if (!problems) {
        problems = [](const ReadProblem&) {};
    }
}

LogFollower::LogFollower(const std::string& logPath)
    : logs(LogFolder::openPath(logPath)), problems([](const ReadProblem&) {}) {
    const std::size_t slash = logPath.rfind('/');
    name = slash == std::string::npos ? logPath : logPath.substr(slash + 1);
}

UniqueFd LogFollower::openIn(const std::string& fileName) const {
    return logs ? logs->openFile(fileName, problems) : UniqueFd();
}

bool LogFollower::watch() {
    if (!logs) {
        return false;
    }
    watcher.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    // The folder that was opened, whatever its path stands for now.
    const std::string opened = "/proc/self/fd/" + std::to_string(logs->fd());
    if (!watcher || ::inotify_add_watch(watcher.get(), opened.c_str(),
                                        IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
        return false;
    }
    noteSegmentsSeen();
    return true;
}

void LogFollower::noteSegmentsSeen() {
    knownSegments.clear();
    if (logs) {
        for (const Segment& segment : logs->segments()) {
            knownSegments.insert(segment.civil);
        }
    }
}

bool LogFollower::openLive() {
    live = openIn(name);
    offset = 0;
    lastLine.clear();
    skippingLong = false;
    skippedBytes = 0;
    struct stat status {};
    if (!live || ::fstat(live.get(), &status) != 0) {
        live.reset();
        return false;
    }
    liveInode = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

void LogFollower::catchUp(const LineSink& sink) {
    openLive();
    readNew(sink);
}

bool LogFollower::stillInPlace(std::int64_t size) const {
    if (size < offset) {
        return false;
    }
    if (lastLine.empty()) {
        // The log was still to be emptied into the pending segment; once it
        // no longer begins with that segment's first line, it was.
        return !pendingSegment || firstLineOf(live.get()) == pendingFirstLine;
    }
    std::string bytes;
    return readAt(live.get(), offset - static_cast<std::int64_t>(lastLine.size()), lastLine.size(),
                  bytes) &&
           bytes == lastLine;
}

void LogFollower::deliver(std::string_view bytes, const LineSink& sink) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = bytes.find('\n', start);
        if (feed == std::string_view::npos) {
            break;
        }
        if (skippingLong) {
            // The rest of a long line, whose head went out already.
            skippingLong = false;
            skippedBytes = 0;
        } else {
            const std::size_t length = feed - start;
            Line line{bytes.substr(start, std::min(length, kLineBound)),
                      length > kLineBound ? length - kLineBound : 0};
            sink(line);
        }
        lastLine.assign(bytes.data() + start, feed - start + 1);
        start = feed + 1;
    }
    if (start == bytes.size() || (!skippingLong && bytes.size() - start <= kLineBound)) {
        offset += static_cast<std::int64_t>(start);
    } else {
        // A line longer than the bound and not yet ended: its head goes out
        // now, the rest is left out as it comes.
        if (!skippingLong) {
            sink(Line{bytes.substr(start, kLineBound), bytes.size() - start - kLineBound});
            skippingLong = true;
        }
        skippedBytes += bytes.size() - start;
        const std::size_t keep = std::min<std::size_t>(bytes.size(), 4096);
        lastLine.assign(bytes.data() + bytes.size() - keep, keep);
        offset += static_cast<std::int64_t>(bytes.size());
        start = bytes.size();
    }
    if (start > 0) {
        // From now on the remembered line tells where the follower is.
        pendingSegment.reset();
    }
}

void LogFollower::noteKnown(const std::vector<Segment>& segments) {
    for (const Segment& segment : segments) {
        knownSegments.insert(segment.civil);
    }
}

// Hands out what the segments hold past the remembered line (or, when
// nothing of the log was handed out, the segment that was still to be
// emptied and all after it), then starts on the emptied log. Segments made
// while this goes on stay unknown, for takeFreshSegments.
void LogFollower::takeCut(const LineSink& sink) {
    const std::vector<Segment> segments = logs ? logs->segments(true) : std::vector<Segment>();
    std::size_t next = segments.size();
    for (std::size_t i = segments.size(); i-- > 0 && next == segments.size();) {
        if (!lastLine.empty()) {
            if (segments.size() - i > kSegmentsSearched) {
                break;
            }
            const UniqueFd file = openIn(logs->segmentName(segments[i]));
            const bool wholeLine = !skippingLong && lastLine.back() == '\n';
            const std::int64_t end = endOfLineIn(file, lastLine, offset, wholeLine);
            if (end >= 0) {
                deliverFileFrom(file, end, sink);
                next = i + 1;
            }
        } else if (pendingSegment && segments[i].civil == pendingSegment->civil) {
            next = i;
        }
    }
    // (Nothing found: a log emptied by hand, or its segment removed; what it
    // held is gone.)
    for (std::size_t later = next; later < segments.size(); ++later) {
        deliverFileFrom(openIn(logs->segmentName(segments[later])), 0, sink);
    }
    noteKnown(segments);
    pendingSegment.reset();
    openLive();
    takeFreshSegments(sink);
}

// Segments that appeared while nothing of the live log had been handed out
// hold only records written since, and are handed out whole; all but the
// newest when the log still begins with its first line, which means that it
// is yet to be emptied and its records are still read from the log (and
// stillInPlace watches for the emptying). Handing out takes time, during
// which more segments may be made: it goes on until there is none new.
void LogFollower::takeFreshSegments(const LineSink& sink) {
    if (!logs) {
        return;
    }
    for (;;) {
        const std::vector<Segment> segments = logs->segments(true);
        std::vector<Segment> fresh;
        for (const Segment& segment : segments) {
            if (knownSegments.count(segment.civil) == 0) {
                fresh.push_back(segment);
            }
        }
        if (fresh.empty() || !lastLine.empty()) {
            // With a remembered line, the check of the log finds any cut.
            noteKnown(segments);
            return;
        }
        const UniqueFd newest = openIn(logs->segmentName(fresh.back()));
        const std::string first = newest ? firstLineOf(newest.get()) : std::string();
        const bool pending = live && !first.empty() && firstLineOf(live.get()) == first;
        const std::size_t whole = pending ? fresh.size() - 1 : fresh.size();
        for (std::size_t i = 0; i < whole; ++i) {
            deliverFileFrom(openIn(logs->segmentName(fresh[i])), 0, sink);
            knownSegments.insert(fresh[i].civil);
        }
        if (pending) {
            pendingSegment = fresh.back();
            pendingFirstLine = first;
            knownSegments.insert(fresh.back().civil);
            return;
        }
    }
}

void LogFollower::readNew(const LineSink& sink) {
    if (!logs || (!live && !openLive())) {
        return;
    }
    // With nothing of the log handed out there is no line to find a cut
    // by, so the segments are looked at on every wake.
    if (segmentNamed || lastLine.empty()) {
        segmentNamed = false;
        takeFreshSegments(sink);
    }
    struct stat atName {};
    if (::fstatat(logs->fd(), name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<std::uint64_t>(atName.st_ino) != liveInode) {
        // The log was renamed away and made anew.
        takeCut(sink);
    }
    std::string bytes;
    for (;;) {
        const std::int64_t size = sizeOf(live.get());
        const std::size_t want =
            size > offset
                ? static_cast<std::size_t>(std::min<std::int64_t>(size - offset, kFollowBlock))
                : 0;
        readAt(live.get(), offset, want, bytes);
        // Checked after the read: a cut before it shows here.
        if (!stillInPlace(sizeOf(live.get()))) {
            takeCut(sink);
            if (!live) {
                return;
            }
            continue;
        }
        const std::int64_t before = offset;
        deliver(bytes, sink);
        if (offset == before || bytes.size() < kFollowBlock) {
            return;
        }
    }
}

// Notes whether a segment was named among the changes; the changes to the
// log itself need no note, every wake reads it.
void LogFollower::drainChanges() {
    alignas(inotify_event) char events[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t got = ::read(watcher.get(), events, sizeof events);
        if (got <= 0) {
            return;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event{};
            std::memcpy(&event, events + at, sizeof event);
            const char* eventName = events + at + sizeof(inotify_event);
            if ((event.mask & IN_Q_OVERFLOW) != 0 ||
                (event.len > 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0 &&
                 segmentStamp(eventName, name))) {
                segmentNamed = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        }
    }
}

void LogFollower::takeNew(const LineSink& sink) {
    drainChanges();
    readNew(sink);
}

bool LogFollower::follow(int stopFd, const LineSink& sink, const std::function<void()>& batchDone) {
    for (;;) {
        pollfd waits[2] = {{watcher.get(), POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if ((waits[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            return true;
        }
        takeNew(sink);
        batchDone();
    }
}

} // namespace zuda::reading
