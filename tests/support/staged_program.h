#pragma once

#include <string>
#include <vector>

// How a test runs a program as another user (tests/README.md): spawnChild or
// runCommand (processes.h) with ChildOptions::asUser set, and no other way.
// Before the child switches user, every argument that names a file of the
// project's tree (the source or the build folder) is replaced by a copy in
// the sandbox, which every user may enter and read; a program's copy comes
// with copies of the build libraries that it loads, which the child finds
// through LD_LIBRARY_PATH. So the child reaches all of them wherever the
// project was cloned, below a home folder of mode 0700 too, and whoever may
// enter the build folder (scripts/test.sh, run as root, closes it to all but
// root). Files outside the tree, the sandbox's among them, are left where
// they are: a test that shows a user being refused a file still sees it.

namespace nimbal::test {

// A file of the tree, copied to where every user may read it (and run it, if
// it could be run), with the libraries from outside the system's folders that
// the loader would load for it.
struct StagedProgram {
    std::string path;        // empty when the file could not be staged
    std::string libraryPath; // for LD_LIBRARY_PATH; empty when it needs none
    std::string error;       // why it could not be staged
};

// Staged once per file and test process.
const StagedProgram& stagedForOtherUsers(const std::string& file);

// Whether `path` names an existing file inside the source or build folder.
bool inProjectTree(const std::string& path);

// What a child started as `user` runs in place of `argv`: each argument that
// names a file of the tree replaced by its staged copy, and the folders of
// the copies' libraries (colon-separated, empty when none) for the child's
// LD_LIBRARY_PATH. `argv` unchanged for -1 and for the process's own user.
// Throws std::runtime_error, with the reason, when a file cannot be staged.
struct CommandForUser {
    std::vector<std::string> argv;
    std::string libraryPath;
};
CommandForUser commandForUser(int user, const std::vector<std::string>& argv);

} // namespace nimbal::test
