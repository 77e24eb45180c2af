#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace nimbal::test {

// A real child process running `argv`; the environment is the test's own.
// With `asUser` set (root only), the child switches to that uid and its
// primary group before the exec, and runs the staged copies of the files of
// the tree that `argv` names (staged_program.h): this is the one way a test
// starts a program as another user (tests/README.md).
struct ChildOptions {
    int asUser = -1;
    std::string standardOutputFile;
    std::string standardErrorFile;
};

// Throws std::runtime_error when a file for another user cannot be staged.
pid_t spawnChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Waits for the child; its exit status, or 128 + signal when it was killed,
// or -1 when it did not end within `timeoutSeconds`.
int waitForChild(pid_t pid, int timeoutSeconds = 120);

// Runs to the end and returns the exit status; standard output into `output`.
int runCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               const ChildOptions& options = {});

// The full path of the system program `name` (mount, mkfs.vfat, useradd)
// in the system's own folders, whatever PATH says; empty when it is missing.
std::string systemProgram(const std::string& name);

} // namespace nimbal::test
