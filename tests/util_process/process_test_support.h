#pragma once

#include "platform/base/unique_fd.h"
#include "util/process/bring_to_front.h"
#include "util_files/tamis_log.h"

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbal::test {

// A /bin/sh script at `path` running `body`, executable.
std::string writeScript(const std::string& path, const std::string& body);

// Polls `condition` every 10 ms until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// The process id a child wrote to `path` (waiting for the file to appear),
// or -1.
pid_t pidFromFile(const std::string& path);

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when the
// process is gone.
char processState(pid_t pid);

// Ends a child we started through the library and waits, up to 10 seconds,
// until it is gone; whether it went (a zombie never does).
bool killAndSeeReaped(pid_t pid);

// Shortens the 10-second bring-to-front wait while it lives.
class ShortDeadline {
public:
    explicit ShortDeadline(std::chrono::milliseconds allowed) {
        util::test_seam::setBringToFrontDeadline(allowed);
    }
    ShortDeadline(const ShortDeadline&) = delete;
    ShortDeadline& operator=(const ShortDeadline&) = delete;
    ~ShortDeadline() { util::test_seam::resetBringToFrontDeadline(); }
};

// The blocked-signal masks (bit n-1 for signal n) of this process's threads
// called `name`.
std::vector<unsigned long long> blockedSignalsOfThreads(const std::string& name);

// Whether `mask` blocks every standard signal that can be blocked.
bool blocksEveryStandardSignal(unsigned long long mask);

// A folder so deep below a fresh folder that no path to it from the root
// fits in PATH_MAX, made the working folder while this lives. A program in it
// named by a relative path can be started, but its path cannot be resolved,
// so utilCreateProcess takes the task path even when asked to bring the
// program to the front.
class DeepFolder {
public:
    explicit DeepFolder(const std::string& name);
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;
    ~DeepFolder();

    // The fresh folder at the top, where files that a test reads go.
    const std::string& top() const { return top_; }
    // A /bin/sh script running `body` at the bottom; its relative path.
    std::string script(const std::string& name, const std::string& body) const;

private:
    std::string top_;
    platform::UniqueFd callersFolder_;
};

// A Native-Utils line of the process log: its level and message.
struct UtilRecord {
    std::string level;
    std::string message;
    bool operator==(const UtilRecord& other) const {
        return level == other.level && message == other.message;
    }
};
std::ostream& operator<<(std::ostream& out, const UtilRecord& record);

// The Native-Utils lines that `log` gained, in order.
std::vector<UtilRecord> utilRecords(const TamisLog& log);

// Replaces an environment variable (nullptr: removes it) and puts the old
// value back when it goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const char* value);
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

private:
    std::string name_;
    bool had_;
    std::string old_;
};

} // namespace nimbal::test
