/*
 * Gives the test process its temporary sandbox and runs the suite in it. runAllTests registers
 * SandboxEnvironment, whose SetUp points HOME, the system root and the console user at the sandbox
 * values before the first test, and whose TearDown clears up after the last. The sandbox itself is
 * made by the first call that asks for it.
 */
#include "support/test_environment.h"
#include "support/files.h"

#include <NimbalBridge/system_root.h>

#include "platform/users/user_ids.h"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

Sandbox makeSandbox() {
    char pattern[] = "/tmp/nimbal-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        throw std::runtime_error("cannot make the test sandbox");
    }
    // Copies the name into strings, as `made` points into the local `pattern`.
    Sandbox s{made, std::string(made) + "/home", std::string(made) + "/root"};
    makeFolders(s.home);
    makeFolders(s.root);
    // Other users' test processes (nobody) must reach the sandbox.
    ::chmod(s.folder.c_str(), 0755);
    ::chmod(s.home.c_str(), 0777);
    return s;
}

Sandbox& mutableSandbox() {
    static Sandbox instance = makeSandbox();
    return instance;
}

class SandboxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const Sandbox& s = mutableSandbox();
        ::setenv("HOME", s.home.c_str(), 1);
        nimbal::platform::setSystemRoot(s.root);
        nimbal::platform::test_seam::pretendConsoleUser(nimbal::platform::effectiveUserId());
    }

    void TearDown() override {
        const Sandbox& s = sandbox();
        // Comes before removeTree because ftok needs the path to exist.
        removeSemaphoreSet(s.home, 0x7fffff9b);
        removeSemaphoreSet(s.home + "/Library/Logs/Tamis.log", 11);
        // Being set is enough to keep the folder, even to an empty value; the semaphore sets go
        // either way.
        if (std::getenv("NIMBAL_KEEP_SANDBOX") == nullptr) {
            removeTree(s.folder);
        }
    }
};

} // namespace

const Sandbox& sandbox() {
    return mutableSandbox();
}

std::string freshFolder(const std::string& name) {
    static int counter = 0;
    // One counter serves all names, so asking for "a" and then "b" gives a-1 and b-2.
    std::string folder = sandbox().folder + "/" + name + "-" + std::to_string(++counter);
    removeTree(folder);
    makeFolders(folder);
    return folder;
}

void removeSemaphoreSet(const std::string& path, int projectId) {
    const key_t key = ::ftok(path.c_str(), projectId);
    if (key == static_cast<key_t>(-1)) {
        return;
    }
    // Without IPC_CREAT this only looks the set up and makes none.
    const int semId = ::semget(key, 0, 0);
    if (semId >= 0) {
        ::semctl(semId, 0, IPC_RMID);
    }
}

bool runningAsRoot() {
    return ::geteuid() == 0;
}

int runAllTests(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SandboxEnvironment);
    return RUN_ALL_TESTS();
}

} // namespace nimbal::test
