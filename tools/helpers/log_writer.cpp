// Writes numbered records through the process log, for tests that need many
// real processes on one log file.
//
//   nimbal_log_writer WRITER COUNT [--segment-every-write] [--threads T] [--pause-us U]
//   nimbal_log_writer --hold flag|lock READY_FILE
//   nimbal_log_writer --segment
//
// Each record's message is "writer WRITER record N". With --threads T the
// process runs T threads at once, which write as writers WRITER to
// WRITER + T - 1. With
// --segment-every-write the framework clock moves an hour ahead before each
// record, so the size check of the log runs before every write. With
// --pause-us U each thread sleeps U microseconds after each record.
//
// With --segment the writer only opens the process log, which runs the size
// check of the log once, and leaves without writing a record.
//
// With --hold the writer takes one of the two locks of a log write (the
// cross-process file-operation flag, or the log file's own lock), creates
// READY_FILE and then waits to be killed while it still holds the lock.
#include <NimbalBridge/logger.h>
#include <NimbalBridge/orv_logging_flags.h>
#include <NimbalBridge/zuda_binary_lock.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "logging/writing/clock.h"
#include "platform/base/unique_fd.h"
#include "platform/users/user_ids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: nimbal_log_writer WRITER COUNT [--segment-every-write] "
                         "[--threads T] [--pause-us U]\n"
                         "       nimbal_log_writer --hold flag|lock READY_FILE\n"
                         "       nimbal_log_writer --segment\n");
    return 2;
}

bool announce(const char* readyFile) {
    const nimbal::platform::UniqueFd ready(
        ::open(readyFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    return ready.valid();
}

[[noreturn]] void waitForTheEnd() {
    for (;;) {
        ::pause();
    }
}

int holdFileOperationFlag(const char* readyFile) {
    ORVLoggingFileOperationFlag flag;
    if (!flag.createFlag() || !flag.startFileOperation() || !announce(readyFile)) {
        return 1;
    }
    waitForTheEnd();
}

int holdLogFileLock(const std::string& logPath, const char* readyFile) {
    zuda::BinaryLock lock;
    if (!lock.create(logPath, zuda::LogTargetDefault::kLockProjectId) || !lock.wait() ||
        !announce(readyFile)) {
        return 1;
    }
    waitForTheEnd();
}

int hold(const char* which, const char* readyFile) {
    // The facade opens (and so creates) the log file that keys its lock.
    const std::string logPath = Logger::getInstance()->getLogFilePath();
    if (std::strcmp(which, "flag") == 0) {
        return holdFileOperationFlag(readyFile);
    }
    if (std::strcmp(which, "lock") == 0) {
        return holdLogFileLock(logPath, readyFile);
    }
    return usage();
}

struct WriteOptions {
    long count = 0;
    bool segmentEveryWrite = false;
    long threads = 1;
    long pauseMicros = 0;
};

void writeRecords(long writer, const WriteOptions& options) {
    Logger* logger = Logger::getInstance();
    for (long record = 1; record <= options.count; ++record) {
        if (options.segmentEveryWrite) {
            zuda::detail::test_seam::shiftClock(3600);
        }
        logger->logInfo("LoadTest", "writer %ld record %ld", writer, record);
        if (options.pauseMicros > 0) {
            ::usleep(static_cast<useconds_t>(options.pauseMicros));
        }
    }
}

int writeFromThreads(long firstWriter, const WriteOptions& options) {
    Logger::getInstance()->setLogLevel(4, "writer", nullptr);
    std::vector<std::thread> threads;
    for (long t = 0; t < options.threads; ++t) {
        threads.emplace_back(writeRecords, firstWriter + t, std::cref(options));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return 0;
}

bool readWriteOptions(int argc, char** argv, WriteOptions& options) {
    options.count = std::strtol(argv[2], nullptr, 10);
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--segment-every-write") == 0) {
            options.segmentEveryWrite = true;
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            options.threads = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--pause-us") == 0 && i + 1 < argc) {
            options.pauseMicros = std::strtol(argv[++i], nullptr, 10);
        } else {
            return false;
        }
    }
    return options.threads >= 1;
}

} // namespace

int main(int argc, char** argv) {
    // A test process: the console user is whoever runs the writer.
    nimbal::platform::test_seam::pretendConsoleUser(nimbal::platform::effectiveUserId());
    if (argc == 2 && std::strcmp(argv[1], "--segment") == 0) {
        // Registering the facade's target runs the size check.
        return Logger::getInstance()->getLogFilePath().empty() ? 1 : 0;
    }
    if (argc < 3) {
        return usage();
    }
    if (std::strcmp(argv[1], "--hold") == 0) {
        return argc == 4 ? hold(argv[2], argv[3]) : usage();
    }
    WriteOptions options;
    if (!readWriteOptions(argc, argv, options)) {
        return usage();
    }
    return writeFromThreads(std::strtol(argv[1], nullptr, 10), options);
}
