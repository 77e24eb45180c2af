/*
 * Makes programs of the build runnable by other users by copying them, with the build's own
 * libraries, into a sandbox folder with open modes. commandForUser asks for the copy, which is
 * made at the first request and remembered under the program's path, and rewrites the command to
 * use it. When copying or listing the libraries fails, the result carries an error and no path,
 * and the command stays as it was.
 */
#include "support/staged_program.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace nimbal::test {
namespace {

namespace fs = std::filesystem;

bool inSystemFolder(const std::string& path) {
    for (const char* folder : {"/lib/", "/lib64/", "/usr/", "/etc/"}) {
        // With position 0, rfind matches at the very start only.
        if (path.rfind(folder, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The libraries that the loader would load for `program`, from the
// "name => path (address)" lines of ldd, that lie outside the system's
// folders: those of the build.
bool buildLibrariesOf(const std::string& program, std::vector<std::string>& libraries,
                      std::string& error) {
    const std::string ldd = systemProgram("ldd");
    std::string listing;
    if (ldd.empty() || runCommand({ldd, program}, &listing) != 0) {
        error = "ldd (package libc-bin) cannot list the libraries of " + program;
        return false;
    }
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" => /");
        if (arrow == std::string::npos) {
            continue;
        }
        // Skips the four characters of the arrow before the slash: in "libx.so => /b/libx.so
        // (0x7f)" the arrow is at 7, so the path starts at 11 and runs 10 characters to the next
        // space.
        const std::size_t start = arrow + 4;
        const std::string path = line.substr(start, line.find(' ', start) - start);
        if (!inSystemFolder(path)) {
            libraries.push_back(path);
        }
    }
    return true;
}

bool copyReadable(const std::string& from, const std::string& to, fs::perms mode,
                  std::string& error) {
    std::error_code failed;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, failed);
    if (!failed) {
        // The copy takes over the mode of the original, which may shut others out, so it is set
        // anew.
        fs::permissions(to, mode, failed);
    }
    if (failed) {
        error = "cannot copy " + from + " to " + to + ": " + failed.message();
        return false;
    }
    return true;
}

StagedProgram stage(const std::string& program) {
    StagedProgram staged;
    const std::string folder =
        sandbox().folder + "/staged/" + fs::path(program).filename().string();
    const std::string libraries = folder + "/lib";
    makeFolders(folder);
    // The umask may have narrowed the new folders, and another user has to pass through both.
    for (const std::string& made : {sandbox().folder + "/staged", folder}) {
        ::chmod(made.c_str(), 0755);
    }
    constexpr fs::perms kRunnable = fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec;
    const std::string copy = folder + "/" + fs::path(program).filename().string();
    std::vector<std::string> needed;
    if (!copyReadable(program, copy, kRunnable, staged.error) ||
        !buildLibrariesOf(program, needed, staged.error)) {
        return staged;
    }
    if (!needed.empty()) {
        makeFolders(libraries);
        ::chmod(libraries.c_str(), 0755);
    }
    for (const std::string& library : needed) {
        if (!copyReadable(library, libraries + "/" + fs::path(library).filename().string(),
                          kRunnable, staged.error)) {
            return staged;
        }
    }
    // Set only once everything is in place, since an empty path marks failure.
    staged.path = copy;
    staged.libraryPath = needed.empty() ? std::string() : libraries;
    return staged;
}

} // namespace

const StagedProgram& stagedForOtherUsers(const std::string& program) {
    static std::mutex mutex;
    static std::map<std::string, StagedProgram> staged;
    // Held while staging too, so a second thread waits instead of copying over the same files.
    // Failures are remembered as well. The returned reference stays valid, since a std::map does
    // not move its entries on insertion.
    const std::lock_guard<std::mutex> guard(mutex);
    auto found = staged.find(program);
    if (found == staged.end()) {
        found = staged.emplace(program, stage(program)).first;
    }
    return found->second;
}

std::vector<std::string> commandForUser(int user, std::vector<std::string> argv) {
    if (user < 0 || argv.empty()) {
        return argv;
    }
    const StagedProgram& staged = stagedForOtherUsers(argv[0]);
    if (staged.path.empty()) {
        return argv;
    }
    argv[0] = staged.path;
    if (!staged.libraryPath.empty()) {
        // The program was replaced first, so env lands in front of the copy: /b/tool -v ends up as
        // env, the LD_LIBRARY_PATH setting, the copy's path and -v.
        argv.insert(argv.begin(), {systemProgram("env"), "LD_LIBRARY_PATH=" + staged.libraryPath});
    }
    return argv;
}

} // namespace nimbal::test
