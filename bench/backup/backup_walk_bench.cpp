// Times utilBackupFolderIfExits (walk of the parent folder, rename, clean-up)
// against `find PARENT -name '*PREFIX*'` on the same tree of about 100,000
// entries, in one run, and prints both and their ratio.

#include <NimbalBridge/util_backup.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// These add up to 20,000 loose files, 80 folders and 80,000 files inside them, plus the one nested
// folder that buildTree adds: 100,081 entries.
constexpr int kLooseFiles = 20'000;
constexpr int kFolders = 80;
constexpr int kFilesPerFolder = 1'000;
// An odd count, because median takes the single middle value: with 9 samples that is the fifth
// smallest.
constexpr int kRounds = 9;
constexpr const char* kItem = "Foo";

using Clock = std::chrono::steady_clock;

void makeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path);
    }
    ::close(fd);
}

void makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot create " + path);
    }
}

// Loose files, folders full of files, and an unrelated deeper backup.
void buildTree(const std::string& parent) {
    makeFolder(parent);
    for (int i = 0; i < kLooseFiles; ++i) {
        makeFile(parent + "/file" + std::to_string(i) + ".dat");
    }
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = parent + "/folder" + std::to_string(f);
        makeFolder(folder);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            makeFile(folder + "/item" + std::to_string(i));
        }
    }
    // Needs kFolders above 7, as the folder around it must exist by now. Its name matches find's
    // pattern, but it sits one level below the item's siblings.
    makeFolder(parent + "/folder7/Foo_bkp9");
}

// The item and two earlier backups beside the one the previous round left.
void stageItem(const std::string& parent) {
    // mkdir refuses an existing folder, so a round can be staged only if the backup call before it
    // has moved or removed all three of these names.
    for (const char* name : {"/Foo", "/Foo_bkp1", "/Foo_bkp2"}) {
        makeFolder(parent + name);
        makeFile(parent + name + "/content");
    }
}

// Frees the spawn actions on each way out of timeFind, including the throw when find cannot start.
// Copying is off because two owners would destroy the same actions twice.
class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

double timeFind(const std::string& parent) {
    const std::string pattern = std::string("*") + kItem + "_bkp*";
    std::vector<std::string> arguments = {"find", parent, "-name", pattern};
    std::vector<char*> argv;
    // argv holds pointers into the strings of arguments, so that vector must stay alive and
    // unchanged until the spawn. The extra slot is for the null pointer that ends the list.
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    // The clock covers starting the process as well as the walk, and stops once find has exited.
    const auto start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "find", actions.get(), nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start find");
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto end = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("find failed");
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double timeBackup(const std::string& parent) {
    stageItem(parent);
    std::string backup;
    const auto start = Clock::now();
    const bool done = utilBackupFolderIfExits(parent + "/" + kItem, backup, false);
    const auto end = Clock::now();
    if (!done || backup.empty()) {
        throw std::runtime_error("backup failed");
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
    // Sorts its own copy, so the caller keeps its samples in round order. The list must not be
    // empty.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The process log attaches to semaphore sets keyed on the home folder and on
// its log file; they go with the temporary home.
void removeLogSemaphores(const std::string& home) {
    const std::pair<std::string, int> keys[] = {{home, 0x7fffff9b},
                                                {home + "/Library/Logs/Tamis.log", 11}};
    for (const auto& [path, project] : keys) {
        // ftok needs the path to exist, so this has to run before main deletes the temporary
        // folder; a missing log file yields -1 and is passed over.
        const key_t key = ::ftok(path.c_str(), project);
        // With no count and no flags semget only looks up an existing set and never creates one.
        const int set = key == static_cast<key_t>(-1) ? -1 : ::semget(key, 0, 0);
        if (set >= 0) {
            ::semctl(set, 0, IPC_RMID);
        }
    }
}

int run(const std::string& folder) {
    const std::string home = folder + "/home";
    const std::string parent = folder + "/parent";
    makeFolder(home);
    ::setenv("HOME", home.c_str(), 1);
    buildTree(parent);
    // Warm the caches and the process log once for both sides.
    timeBackup(parent);
    timeFind(parent);
    std::vector<double> backups;
    std::vector<double> finds;
    // The two sides take turns, so a slow spell of the machine tends to touch both.
    for (int round = 0; round < kRounds; ++round) {
        backups.push_back(timeBackup(parent));
        finds.push_back(timeFind(parent));
    }
    const double backup = median(backups);
    const double find = median(finds);
    std::printf("entries below the parent: %d\n",
                kLooseFiles + kFolders * (1 + kFilesPerFolder) + 1);
    std::printf("utilBackupFolderIfExits: median %.2f ms, best %.2f ms\n", backup,
                *std::min_element(backups.begin(), backups.end()));
    std::printf("find -name '*%s_bkp*':   median %.2f ms, best %.2f ms\n", kItem, find,
                *std::min_element(finds.begin(), finds.end()));
    // Above 1 the backup is slower than find. The goal is only printed: the exit status does not
    // depend on it.
    std::printf("ratio (backup / find, medians): %.2f (goal: at most 1.20)\n", backup / find);
    removeLogSemaphores(home);
    return 0;
}

} // namespace

int main() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array;
    // folder points into it.
    char pattern[] = "/tmp/nimbal-bench-backup-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (folder == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // Stays 1 if run throws, and the tree is removed either way.
    int result = 1;
    try {
        result = run(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_backup_walk: %s\n", error.what());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
