#pragma once

#include "logging/reading/file_lines.h"
#include "logging/reading/log_files.h"
#include "platform/base/unique_fd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zuda::reading {

// Follows a log as its writers append to it, across segmentations.
//
// A segmentation copies the log into a new segment and then empties the log,
// while the follower may be anywhere in it. The follower remembers the last
// line it handed out and, before it takes new bytes from the log, checks that
// this line still stands just before them. When it does not, or the log got
// shorter, the log was cut: the follower finds that line in the newest
// segments and hands out what follows it there (and any later segment whole)
// before it reads the emptied log from its start. So no line is handed out
// twice and none is skipped, whenever the cut falls. Lines carry the time to
// the millisecond and the process and thread, so the remembered line does not
// reappear by chance.
//
// It waits on inotify for changes in the log's folder, never polls.
class LogFollower {
public:
    // Takes each complete line (without its line feed; a line longer than
    // kLineBound is cut there and says how much was left out).
    using LineSink = std::function<void(const Line& line)>;

    // The log in its open folder; every file is opened relative to it, as
    // LogFolder::openFile does.
    explicit LogFollower(LogFolder logFolder, ProblemSink problemSink = {});
    // The log at `logPath`, its folder reached as the path says.
    explicit LogFollower(const std::string& logPath);

    // Starts watching the log's folder; false, with errno set, when the
    // folder cannot be watched.
    bool watch();

    // Whether the log's folder could be opened (the path form).
    bool hasFolder() const { return logs.has_value(); }

    // Hands out every complete line the log holds now and from then on
    // remembers its place; call after watch() so that nothing written in
    // between is missed.
    void catchUp(const LineSink& sink);

    // Hands out the lines that came since the last call, after the changes
    // that the watch reported; follow() runs it on every change.
    void takeNew(const LineSink& sink);

    // Hands out new lines as they come until `stopFd` becomes readable (a
    // signalfd, say). `batchDone` runs after each batch of lines read
    // together (a writer's line with line feeds in its message is always in
    // one batch). False, with errno set, when waiting failed.
    bool follow(int stopFd, const LineSink& sink, const std::function<void()>& batchDone);

private:
    void readNew(const LineSink& sink);
    void drainChanges();
    bool openLive();
    bool stillInPlace(std::int64_t size) const;
    void takeCut(const LineSink& sink);
    void takeFreshSegments(const LineSink& sink);
    void deliver(std::string_view bytes, const LineSink& sink);
    void noteSegmentsSeen();
    void noteKnown(const std::vector<Segment>& segments);

    nimbal::platform::UniqueFd openIn(const std::string& fileName) const;

    std::optional<LogFolder> logs;
    ProblemSink problems;
    std::string name;
    nimbal::platform::UniqueFd watcher;
    nimbal::platform::UniqueFd live;
    std::uint64_t liveInode = 0;
    // What of the live log has been handed out: its first `offset` bytes,
    // ending with `lastLine` (with its line feed; empty while nothing was).
    std::int64_t offset = 0;
    std::string lastLine;
    // A line longer than kLineBound is being handed out: its head went, the
    // rest up to its line feed is left out; lastLine then holds the bytes
    // before `offset`, not a whole line.
    bool skippingLong = false;
    std::uint64_t skippedBytes = 0;
    // The segments there were when the follower last looked (their civil
    // times, which name them).
    std::set<std::int64_t> knownSegments;
    // While nothing of the log was handed out: the segment that the log was
    // found still to be emptied into, and that segment's first line.
    std::optional<Segment> pendingSegment;
    std::string pendingFirstLine;
    bool segmentNamed = false;
};

} // namespace zuda::reading
