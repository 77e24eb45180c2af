/*
 * Helpers that let process tests run scripts, wait for effects outside the test's own thread, and
 * inspect processes, threads and log lines. Waiting goes through eventually, which looks again on
 * each try instead of relying on one long sleep. DeepFolder and ScopedEnvironment change the
 * working folder and the environment of the whole process and restore them in their destructors,
 * so overlapping uses must end in reverse order.
 */
#include "util_process/process_test_support.h"

#include "platform/files/file_tree.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nimbal::test {

std::string writeScript(const std::string& path, const std::string& body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it runs at least once and again after the last
    // sleep. With a limit of 25 ms it is tried at about 0, 10, 20 and 30 ms.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

pid_t pidFromFile(const std::string& path) {
    pid_t pid = -1;
    eventually([&] {
        std::ifstream in(path);
        return static_cast<bool>(in >> pid);
    });
    return pid;
}

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return 0;
    }
    // The program name in parentheses may itself hold spaces or ')', so the last ')' counts: in
    // "42 (a) b) S 1" the state S is two places after it.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

bool killAndSeeReaped(pid_t pid) {
    // kill would take 0 as the caller's process group and -1, which pidFromFile returns on a
    // timeout, as every process it may signal.
    if (pid <= 0) {
        return false;
    }
    ::kill(pid, SIGKILL);
    return eventually([pid] { return processState(pid) == 0; });
}

std::vector<unsigned long long> blockedSignalsOfThreads(const std::string& name) {
    std::vector<unsigned long long> masks;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        if (!std::getline(comm, threadName) || threadName != name) {
            continue;
        }
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0) {
                masks.push_back(std::stoull(line.substr(7), nullptr, 16));
            }
        }
    }
    return masks;
}

bool blocksEveryStandardSignal(unsigned long long mask) {
    for (int signal = 1; signal < 32; ++signal) {
        // The kernel lets nobody block these two. With 9 and 19 as their numbers, the smallest
        // mask that passes is 0x7ffbfeff.
        if (signal != SIGKILL && signal != SIGSTOP && (mask & (1ULL << (signal - 1))) == 0) {
            return false;
        }
    }
    return true;
}

DeepFolder::DeepFolder(const std::string& name)
    : top_(freshFolder(name)), callersFolder_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (::chdir(top_.c_str()) != 0) {
        ADD_FAILURE() << "cannot enter " << top_;
        return;
    }
    // 25 levels of 200 letters and a slash make 5025 bytes, beyond the 4096 of PATH_MAX. Entering
    // level by level keeps the path given to each call short.
    const std::string level(200, 'd');
    for (int i = 0; i < 25; ++i) {
        if (::mkdir(level.c_str(), 0755) != 0 || ::chdir(level.c_str()) != 0) {
            ADD_FAILURE() << "cannot make level " << i << " below " << top_;
            return;
        }
    }
}

DeepFolder::~DeepFolder() {
    EXPECT_EQ(::fchdir(callersFolder_.get()), 0);
    const platform::Status removed = platform::removeItem(top_);
    EXPECT_TRUE(removed.ok()) << removed.describe();
}

std::string DeepFolder::script(const std::string& name, const std::string& body) const {
    return writeScript("./" + name, body);
}

std::ostream& operator<<(std::ostream& out, const UtilRecord& record) {
    return out << record.level << " \"" << record.message << "\"";
}

// Fields: time | [LEVEL] | session | RXL | domain | component | | | thread | message.
std::vector<UtilRecord> utilRecords(const TamisLog& log) {
    std::vector<UtilRecord> records;
    for (const std::string& line : log.newLines()) {
        const auto component = line.find(" | Native-Utils | ");
        const auto open = line.find(" | [");
        if (component == std::string::npos || open == std::string::npos) {
            continue;
        }
        const auto close = line.find(']', open);
        std::string::size_type start = component;
        // Starts at the bar before Native-Utils and steps to those after the component, after the
        // two empty fields and after the thread. Stopping at the fourth keeps a " | " inside the
        // message.
        for (int bar = 0; bar < 4 && start != std::string::npos; ++bar) {
            start = line.find(" | ", start + 3);
        }
        if (close == std::string::npos || start == std::string::npos) {
            continue;
        }
        records.push_back({line.substr(open + 4, close - open - 4), line.substr(start + 3)});
    }
    return records;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const char* value)
    : name_(std::move(name)), had_(std::getenv(name_.c_str()) != nullptr) {
    // had_ tells a variable set to the empty string from an unset one. The value is copied now
    // because setenv may invalidate the pointer from getenv.
    if (had_) {
        old_ = std::getenv(name_.c_str());
    }
    if (value != nullptr) {
        ::setenv(name_.c_str(), value, 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (had_) {
        ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

} // namespace nimbal::test
