#pragma once

#include <string>
#include <vector>

namespace nimbal::test {

// A program of the build, copied together with the libraries from outside
// the system's folders that it loads into a folder of the sandbox that every
// user may enter and read. A child that runs as another user reaches the
// copy wherever the project was cloned, even below a folder that only its
// owner may enter (a home folder of mode 0700).
struct StagedProgram {
    std::string path;        // empty when the program could not be staged
    std::string libraryPath; // for LD_LIBRARY_PATH; empty when it needs none
    std::string error;       // why it could not be staged
};

// Staged once per program and test process.
const StagedProgram& stagedForOtherUsers(const std::string& program);

// `argv` as `user` runs it: the staged copy of its program, through env(1)
// when the copy needs the staged libraries. Unchanged for -1, the process's
// own user, and when the program could not be staged.
std::vector<std::string> commandForUser(int user, std::vector<std::string> argv);

} // namespace nimbal::test
