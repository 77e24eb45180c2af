#include "logging_case.h"

#include <NimbalBridge/orv_logging_flags.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "bench_home.h"
#include "log_tally.h"
#include "platform/ipc/semaphore_set.h"

#include <memory>
#include <sys/sem.h>
#include <sys/stat.h>

namespace nimbal::bench {
namespace {

// Where the facade keeps the console user's log; the other writers write
// the same file, so that all of them are checked alike.
std::string makeLogsFolder(const std::string& home) {
    const std::string library = home + "/Library";
    std::string logs = library + "/Logs";
    if (::mkdir(library.c_str(), 0700) != 0 || ::mkdir(logs.c_str(), 0700) != 0) {
        return {};
    }
    return logs;
}

// The writers leave without the facade's exit steps, so the last of them
// does not remove the log's two sets; whatever keyed on this HOME goes here,
// before the folder (and with it the keys' inodes) does.
void removeLogSets(const std::string& home, const std::string& logPath) {
    const std::pair<const std::string*, int> keyed[] = {
        {&home, ORVLoggingFileOperationFlag::kProjectId},
        {&logPath, zuda::LogTargetDefault::kLockProjectId},
    };
    for (const auto& [path, projectId] : keyed) {
        const int key = platform::makeSemaphoreKey(*path, projectId);
        const int semId = key == -1 ? -1 : ::semget(key, 0, 0);
        if (semId >= 0) {
            platform::removeSemaphoreSet(semId);
        }
    }
}

ProcessSetup openInEachProcess(WriterKind kind, const std::string& logPath, long perWriter) {
    return [kind, logPath, perWriter]() -> ThreadWork {
        std::shared_ptr<RecordWriter> writer = openRecordWriter(kind, logPath);
        if (!writer) {
            return {};
        }
        return [writer, perWriter](long index) { return writer->writeRecords(index, perWriter); };
    };
}

} // namespace

std::string caseName(const LoggingCase& loggingCase) {
    return std::string(writerName(loggingCase.writer)) +
           "/processes:" + std::to_string(loggingCase.team.processes) +
           "/threads:" + std::to_string(loggingCase.team.threads);
}

TeamRun runLoggingCase(const LoggingCase& loggingCase, long records) {
    const TemporaryHome home("nimbal-bench-case-");
    const std::string logs = home.path().empty() ? std::string() : makeLogsFolder(home.path());
    if (logs.empty()) {
        return {0, "no fresh HOME with a logs folder under /tmp"};
    }
    const std::string logPath = logs + "/Tamis.log";
    const int writers = loggingCase.team.writers();
    const long perWriter = records / writers;
    TeamRun run =
        runWriterTeam(loggingCase.team, openInEachProcess(loggingCase.writer, logPath, perWriter));
    if (run.error.empty()) {
        run.error = findLostOrTornRecords(logs, writers, perWriter);
    }
    removeLogSets(home.path(), logPath);
    return run;
}

} // namespace nimbal::bench
