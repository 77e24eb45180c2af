/*
 * Copies files of the source and build folders into the sandbox and rewrites a command line to use
 * the copies. commandForUser goes through the arguments, inProjectTree picks those to replace, and
 * stagedForOtherUsers keeps the result of stage for each path. A failure travels as an empty path
 * with a reason in `error` until commandForUser turns it into an exception. spawnChild calls in
 * here and buildLibrariesOf calls back through runCommand; the circle ends there because ldd runs
 * as the process's own user.
 */
#include "support/staged_program.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace nimbal::test {
namespace {

namespace fs = std::filesystem;

constexpr fs::perms kRunnable = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
constexpr fs::perms kReadable =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;

bool inSystemFolder(const std::string& path) {
    for (const char* folder : {"/lib/", "/lib64/", "/usr/", "/etc/"}) {
        if (path.rfind(folder, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The source and the build folder, with their links resolved.
const std::vector<std::string>& treeFolders() {
    static const std::vector<std::string> folders = [] {
        std::vector<std::string> found;
        for (const char* folder : {NIMBAL_SOURCE_DIR, NIMBAL_BINARY_DIR}) {
            std::error_code failed;
            const fs::path resolved = fs::canonical(folder, failed);
            if (!failed) {
                // The closing slash keeps a sibling folder out: /src/ is no prefix of /src2/a.
                found.push_back(resolved.string() + "/");
            }
        }
        return found;
    }();
    return folders;
}

bool isElf(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    // A file of fewer than four bytes fails the read and so counts as no ELF file.
    return in.read(magic, sizeof magic) && magic[0] == '\x7f' && magic[1] == 'E' &&
           magic[2] == 'L' && magic[3] == 'F';
}

bool mayBeRun(const std::string& file) {
    std::error_code failed;
    // One execute bit is enough, whoever it is for: a script of mode 0700 gets a copy that others
    // may run.
    const fs::perms mode = fs::status(file, failed).permissions();
    return !failed && (mode & (fs::perms::owner_exec | fs::perms::group_exec |
                               fs::perms::others_exec)) != fs::perms::none;
}

// The libraries that the loader would load for `program`, from the
// "name => path (address)" lines of ldd, that lie outside the system's
// folders: those of the build.
bool buildLibrariesOf(const std::string& program, std::vector<std::string>& libraries,
                      std::string& error) {
    const std::string ldd = systemProgram("ldd");
    std::string listing;
    // The default options matter: for user -1 commandForUser returns before it reaches
    // stagedForOtherUsers, whose mutex this thread already holds.
    if (ldd.empty() || runCommand({ldd, program}, &listing) != 0) {
        error = "ldd (package libc-bin) cannot list the libraries of " + program;
        return false;
    }
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // In "libx.so => /b/libx.so (0x7f)" the arrow is found at 7, the path starts at 7 + 4 = 11
        // and runs to the next space, giving /b/libx.so. Lines with no path after an arrow are
        // skipped.
        const std::size_t arrow = line.find(" => /");
        if (arrow == std::string::npos) {
            continue;
        }
        const std::size_t start = arrow + 4;
        const std::string path = line.substr(start, line.find(' ', start) - start);
        if (!inSystemFolder(path)) {
            libraries.push_back(path);
        }
    }
    return true;
}

bool copyWithMode(const std::string& from, const std::string& to, fs::perms mode,
                  std::string& error) {
    std::error_code failed;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, failed);
    if (!failed) {
        // copy_file carries over the source's mode, so a 0700 original would stay closed to other
        // users without this step.
        fs::permissions(to, mode, failed);
    }
    if (failed) {
        error = "cannot copy " + from + " to " + to + ": " + failed.message();
        return false;
    }
    return true;
}

// A folder that every user may enter and read.
void makeOpenFolder(const std::string& folder) {
    makeFolders(folder);
    ::chmod(folder.c_str(), 0755);
}

// Into <sandbox>/staged/<n>-<name>/<name>, under the file's own name, which
// the program may print; its libraries into lib/ beside it.
StagedProgram stage(const std::string& file) {
    // Keeps files of the same name apart: /a/tool and /b/tool become 1-tool/tool and 2-tool/tool.
    // It has no lock of its own and relies on the one that stagedForOtherUsers holds.
    static int counter = 0;
    StagedProgram staged;
    const std::string name = fs::path(file).filename().string();
    const std::string root = sandbox().folder + "/staged";
    const std::string folder = root + "/" + std::to_string(++counter) + "-" + name;
    makeOpenFolder(root);
    makeOpenFolder(folder);
    const std::string copy = folder + "/" + name;
    const bool elf = isElf(file);
    std::vector<std::string> needed;
    // ldd is asked about the original, not the copy, so library paths relative to the program's
    // own folder still resolve.
    if (!copyWithMode(file, copy, elf || mayBeRun(file) ? kRunnable : kReadable, staged.error) ||
        (elf && !buildLibrariesOf(file, needed, staged.error))) {
        return staged;
    }
    const std::string libraries = folder + "/lib";
    if (!needed.empty()) {
        makeOpenFolder(libraries);
    }
    for (const std::string& library : needed) {
        if (!copyWithMode(library, libraries + "/" + fs::path(library).filename().string(),
                          kRunnable, staged.error)) {
            return staged;
        }
    }
    // Set only when every copy has been made, because callers take an empty path as the sign of
    // failure.
    staged.path = copy;
    staged.libraryPath = needed.empty() ? std::string() : libraries;
    return staged;
}

} // namespace

bool inProjectTree(const std::string& path) {
    // Relative arguments are left alone, even where a file of that name exists in the current
    // folder.
    if (path.empty() || path[0] != '/') {
        return false;
    }
    std::error_code failed;
    if (!fs::is_regular_file(path, failed)) {
        return false;
    }
    // Resolved like treeFolders(), so the prefixes compare. A link from outside into the tree
    // counts as inside, and a link in the tree to a file elsewhere does not.
    const std::string resolved = fs::canonical(path, failed).string();
    if (failed) {
        return false;
    }
    for (const std::string& folder : treeFolders()) {
        if (resolved.rfind(folder, 0) == 0) {
            return true;
        }
    }
    return false;
}

const StagedProgram& stagedForOtherUsers(const std::string& file) {
    static std::mutex mutex;
    static std::map<std::string, StagedProgram> staged;
    const std::lock_guard<std::mutex> guard(mutex);
    auto found = staged.find(file);
    if (found == staged.end()) {
        // A failed result is kept too and is not tried again. Map entries stay where they are when
        // others are added, so the returned reference holds until the process ends.
        found = staged.emplace(file, stage(file)).first;
    }
    return found->second;
}

CommandForUser commandForUser(int user, const std::vector<std::string>& argv) {
    CommandForUser command{argv, {}};
    if (user < 0 || static_cast<uid_t>(user) == ::geteuid()) {
        return command;
    }
    for (std::string& argument : command.argv) {
        // Only a whole argument can match: HOME=/src/x does not start with a slash and passes
        // through unchanged.
        if (!inProjectTree(argument)) {
            continue;
        }
        const StagedProgram& staged = stagedForOtherUsers(argument);
        if (staged.path.empty()) {
            throw std::runtime_error("cannot run " + argument + " as user " + std::to_string(user) +
                                     ": " + staged.error);
        }
        argument = staged.path;
        // Two arguments with the same staged copy add its library folder once.
        if (!staged.libraryPath.empty() &&
            command.libraryPath.find(staged.libraryPath) == std::string::npos) {
            command.libraryPath += (command.libraryPath.empty() ? "" : ":") + staged.libraryPath;
        }
    }
    return command;
}

} // namespace nimbal::test
