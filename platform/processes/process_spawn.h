#pragma once

#include "platform/base/sys_result.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbal::platform {

// How to start a child. The child runs `program` with `argv` (argv[0]
// included) exactly as given; no shell ever sees them.
struct SpawnRequest {
    std::string program;
    std::vector<std::string> argv;
    // Empty: the caller's working folder.
    std::string workingFolder;
    // The null device as standard output and standard error; otherwise both
    // are the caller's. Standard input is always the caller's.
    bool discardOutput = false;
    // Look `program` up in PATH, as a shell would for a bare name.
    bool searchPath = false;
};

// A child process that nobody has waited for yet. Whoever holds it owns the
// zombie the child leaves: as long as the object lives, the process id names
// this child and no other process. When it goes, the library's reaper takes
// the child over, so the host never collects a zombie of ours.
class SpawnedChild {
public:
    SpawnedChild() = default;
    explicit SpawnedChild(pid_t pid) : pid_(pid) {}
    SpawnedChild(const SpawnedChild&) = delete;
    SpawnedChild& operator=(const SpawnedChild&) = delete;
    SpawnedChild(SpawnedChild&& other) noexcept;
    SpawnedChild& operator=(SpawnedChild&& other) noexcept;
    ~SpawnedChild() { reapInBackground(); }

    pid_t pid() const { return pid_; }
    explicit operator bool() const { return pid_ > 0; }

    // Blocks until the child has ended. Its exit status, or the number of
    // the signal that ended it; nothing when the child could not be waited
    // for (the host lets the system discard its children, SIGCHLD ignored).
    std::optional<int> waitForExit();

    // Hands the child to the reaper now; the object then holds nothing.
    void reapInBackground();

private:
    pid_t pid_ = -1;
};

// Starts the child, or says why it could not be started. A program that
// exists but cannot be executed counts as not started: the exec failure
// comes back from the call itself.
Result<SpawnedChild> spawnProcess(const SpawnRequest& request);

} // namespace nimbal::platform
