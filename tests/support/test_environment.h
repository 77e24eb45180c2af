#pragma once

#include <string>

namespace nimbal::test {

// Every test process runs with a temporary folder of its own: HOME points at
// <sandbox>/home and the system root at <sandbox>/root. The pretended console
// user is the effective user, so no test ever asks logind or looks at the
// real home folder.
struct Sandbox {
    std::string folder;
    std::string home;
    std::string root;
};

const Sandbox& sandbox();

// A fresh, empty folder inside the sandbox.
std::string freshFolder(const std::string& name);

// Removes the System V semaphore set of (path, projectId) if there is one.
void removeSemaphoreSet(const std::string& path, int projectId);

bool runningAsRoot();

// Runs every test of the suite in its sandbox: the body of main().
int runAllTests(int argc, char** argv);

} // namespace nimbal::test

// Skips the current test, with the reason, unless it runs as root.
#define NIMBAL_REQUIRE_ROOT()                                                                      \
    do {                                                                                           \
        if (!::nimbal::test::runningAsRoot()) {                                                    \
            GTEST_SKIP() << "needs root (ownership changes, seteuid)";                             \
        }                                                                                          \
    } while (false)
