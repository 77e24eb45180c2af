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

constexpr std::size_t kReadBlock = 1024 * 1024;
// How many of the newest segments a cut is looked for in: more than one
// only when the log was cut again before the follower woke.
constexpr std::size_t kSegmentsSearched = 8;

bool readAt(int fd, std::int64_t at, std::size_t size, std::string& bytes) {
    bytes.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t step = ::pread(fd, bytes.data() + got, size - got,
                                     static_cast<off_t>(at) + static_cast<off_t>(got));
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            break;
        }
        got += static_cast<std::size_t>(step);
    }
    bytes.resize(got);
    return got == size;
}

std::int64_t sizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}

void deliverFileFrom(const std::string& path, std::int64_t from,
                     const LogFollower::LineSink& sink) {
    UniqueFd file = openForReading(path);
    if (!file) {
        return;
    }
    FileLines lines(std::move(file), from);
    std::string_view line;
    while (lines.next(line)) {
        sink(line);
    }
}

// Where `line` (with its line feed) ends in the file: first where the log's
// bytes would stand when the segment holds the log from its start, else
// wherever it starts a line. -1 when it is not there.
std::int64_t endOfLineIn(const std::string& path, const std::string& line,
                         std::int64_t expectedEnd) {
    const UniqueFd file = openForReading(path);
    if (!file) {
        return -1;
    }
    std::string bytes;
    const std::int64_t expectedStart = expectedEnd - static_cast<std::int64_t>(line.size());
    if (expectedStart >= 0 && readAt(file.get(), expectedStart, line.size(), bytes) &&
        bytes == line) {
        std::string before;
        if (expectedStart == 0 ||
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
        readAt(file.get(), at, kReadBlock, block);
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

std::string firstLineOf(int fd) {
    std::string bytes;
    readAt(fd, 0, 64 * 1024, bytes);
    const std::size_t feed = bytes.find('\n');
    return feed == std::string::npos ? std::string() : bytes.substr(0, feed + 1);
}

} // namespace

LogFollower::LogFollower(std::string logPath) : path(std::move(logPath)) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool LogFollower::watch() {
    watcher.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!watcher || ::inotify_add_watch(watcher.get(), folder.c_str(),
                                        IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
        return false;
    }
    noteSegmentsSeen();
    return true;
}

void LogFollower::noteSegmentsSeen() {
    knownSegments.clear();
    for (const SegmentFile& segment : segmentsOf(path)) {
        knownSegments.insert(segment.name);
    }
}

bool LogFollower::openLive() {
    live = openForReading(path);
    offset = 0;
    lastLine.clear();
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
        return pendingSegment.empty() || firstLineOf(live.get()) == pendingFirstLine;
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
        sink(bytes.substr(start, feed - start));
        lastLine.assign(bytes.data() + start, feed - start + 1);
        start = feed + 1;
    }
    offset += static_cast<std::int64_t>(start);
    if (start > 0) {
        // From now on the remembered line tells where the follower is.
        pendingSegment.clear();
    }
}

void LogFollower::noteKnown(const std::vector<SegmentFile>& segments) {
    for (const SegmentFile& segment : segments) {
        knownSegments.insert(segment.name);
    }
}

// Hands out what the segments hold past the remembered line (or, when
// nothing of the log was handed out, the segment that was still to be
// emptied and all after it), then starts on the emptied log. Segments made
// while this goes on stay unknown, for takeFreshSegments.
void LogFollower::takeCut(const LineSink& sink) {
    const std::vector<SegmentFile> segments = segmentsAsMade(path);
    std::size_t next = segments.size();
    for (std::size_t i = segments.size(); i-- > 0 && next == segments.size();) {
        if (!lastLine.empty()) {
            if (segments.size() - i > kSegmentsSearched) {
                break;
            }
            const std::int64_t end = endOfLineIn(segments[i].path, lastLine, offset);
            if (end >= 0) {
                deliverFileFrom(segments[i].path, end, sink);
                next = i + 1;
            }
        } else if (segments[i].path == pendingSegment) {
            next = i;
        }
    }
    // (Nothing found: a log emptied by hand, or its segment removed; what it
    // held is gone.)
    for (std::size_t later = next; later < segments.size(); ++later) {
        deliverFileFrom(segments[later].path, 0, sink);
    }
    noteKnown(segments);
    pendingSegment.clear();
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
    for (;;) {
        const std::vector<SegmentFile> segments = segmentsAsMade(path);
        std::vector<const SegmentFile*> fresh;
        for (const SegmentFile& segment : segments) {
            if (knownSegments.count(segment.name) == 0) {
                fresh.push_back(&segment);
            }
        }
        if (fresh.empty() || !lastLine.empty()) {
            // With a remembered line, the check of the log finds any cut.
            noteKnown(segments);
            return;
        }
        const UniqueFd newest = openForReading(fresh.back()->path);
        const std::string first = newest ? firstLineOf(newest.get()) : std::string();
        const bool pending = live && !first.empty() && firstLineOf(live.get()) == first;
        const std::size_t whole = pending ? fresh.size() - 1 : fresh.size();
        for (std::size_t i = 0; i < whole; ++i) {
            deliverFileFrom(fresh[i]->path, 0, sink);
            knownSegments.insert(fresh[i]->name);
        }
        if (pending) {
            pendingSegment = fresh.back()->path;
            pendingFirstLine = first;
            knownSegments.insert(fresh.back()->name);
            return;
        }
    }
}

void LogFollower::readNew(const LineSink& sink) {
    if (!live && !openLive()) {
        return;
    }
    // With nothing of the log handed out there is no line to find a cut
    // by, so the segments are looked at on every wake.
    if (segmentNamed || lastLine.empty()) {
        segmentNamed = false;
        takeFreshSegments(sink);
    }
    struct stat atName {};
    if (::stat(path.c_str(), &atName) == 0 &&
        static_cast<std::uint64_t>(atName.st_ino) != liveInode) {
        // The log was renamed away and made anew.
        takeCut(sink);
    }
    std::string bytes;
    for (;;) {
        const std::int64_t size = sizeOf(live.get());
        const std::size_t want =
            size > offset
                ? static_cast<std::size_t>(std::min<std::int64_t>(size - offset, kReadBlock))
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
        if (offset == before || bytes.size() < kReadBlock) {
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
