// An installer step as a host of libNimbalBridge writes it: set the log's
// verbosity, tell the suite the user signed in, back a folder up and bring it
// back, all under the machine-wide deployment lock. Prints each step; exits 1
// as soon as one fails, 2 on wrong arguments.
//   nimbal_example_host SANDBOX SYSTEM_ROOT
#include <NimbalBridge/logger.h>
#include <NimbalBridge/nimbal_broadcast.h>
#include <NimbalBridge/orv_system_level_deployment_lock.h>
#include <NimbalBridge/system_root.h>
#include <NimbalBridge/util_backup.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char* kComponent = "ExampleHost";
constexpr int kVerbosity = 5;
constexpr const char* kMarkerText = "installed by the example host\n";
// The lock's number among the suite's deployment locks; every process that
// deploys the same thing uses the same one, so only one deploys at a time.
constexpr int kDeploymentLockId = 0x4e;

bool fail(const char* what) {
    std::fprintf(stderr, "example host: %s\n", what);
    Logger::getInstance()->logError(kComponent, "%s", what);
    return false;
}

// The folder that the installer step replaces: SANDBOX/App with one file.
bool makeApplicationFolder(const std::string& folder) {
    ::mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/version.txt") << kMarkerText;
    return std::ifstream(folder + "/version.txt").good();
}

bool holdsMarker(const std::string& folder) {
    std::ifstream in(folder + "/version.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text == kMarkerText;
}

bool signIn() {
    if (!broadcastNimbalEvent("com.orvane.examplehost", "signedIn", kComponent, nullptr, nullptr)) {
        return fail("the sign-in broadcast was refused");
    }
    // The entry point sets the facade to its own verbosity (4) and
    // sub-domain for the broadcast; a host that wants its own back sets them
    // again, as here.
    Logger::getInstance()->setLogLevel(kVerbosity, kComponent, nullptr);
    std::printf("broadcast: signedIn (the log says what reached the bus)\n");
    return true;
}

bool backUpAndRestore(const std::string& folder) {
    if (!makeApplicationFolder(folder)) {
        return fail("cannot make the application folder");
    }
    std::string backup;
    if (!utilBackupFolderIfExits(folder, backup, false) || backup.empty()) {
        return fail("the backup failed");
    }
    struct stat entry {};
    if (::lstat(folder.c_str(), &entry) == 0 || !holdsMarker(backup)) {
        return fail("the backup did not move the folder aside");
    }
    std::printf("backup: %s -> %s\n", folder.c_str(), backup.c_str());
    if (!utilRestoreFolder(backup, folder) || !holdsMarker(folder)) {
        return fail("the restore failed");
    }
    std::printf("restore: %s -> %s\n", backup.c_str(), folder.c_str());
    return true;
}

// The installer step proper, while this process holds the deployment lock.
// The lock is given back when `lock` goes out of scope, and by the system
// should the process die first.
bool deployUnderLock(const std::string& sandbox) {
    ORVSystemLevelDeploymentLock lock(kDeploymentLockId);
    if (!lock.AcquireLock()) {
        return fail("another process holds the deployment lock");
    }
    std::printf("deployment lock %d: taken\n", kDeploymentLockId);
    const bool done = signIn() && backUpAndRestore(sandbox + "/App");
    if (!lock.releaseLock()) {
        return fail("the deployment lock could not be given back");
    }
    std::printf("deployment lock %d: released\n", kDeploymentLockId);
    return done;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: nimbal_example_host SANDBOX SYSTEM_ROOT\n");
        return 2;
    }
    const std::string sandbox = argv[1];
    if (!nimbal::platform::setSystemRoot(argv[2])) {
        std::fprintf(stderr, "example host: %s is not an existing absolute folder\n", argv[2]);
        return 2;
    }
    Logger* log = Logger::getInstance();
    log->setLogLevel(kVerbosity, kComponent, nullptr);
    std::printf("log: verbosity %d, %s\n", kVerbosity, log->getLogFilePath().c_str());
    log->logInfo(kComponent, "installer step started in %s", sandbox.c_str());

    const bool done = deployUnderLock(sandbox);
    log->logInfo(kComponent, "installer step %s", done ? "finished" : "failed");
    std::printf("%s\n", done ? "done" : "failed");
    return done ? 0 : 1;
}
