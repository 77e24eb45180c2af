#include <NimbalBridge/logger.h>
#include <NimbalBridge/orv_logging_flags.h>
#include <NimbalBridge/util_user_folder.h>
#include <NimbalBridge/zuda_helpers.h>
#include <NimbalBridge/zuda_log_target_default.h>
#include <NimbalBridge/zuda_logging_core.h>

#include "locks/refused_set_report.h"
#include "logging/files/user_logs_folder.h"
#include "logging/writing/binary_lock_hold.h"
#include "logging/writing/message_cut.h"
#include "logging/writing/record_turns.h"
#include "platform/processes/thread_id.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>

namespace {

constexpr const char* kTargetIdentifier = "RXL";
constexpr const char* kBuildVersion = "10.0.0.163";
constexpr const char* kLogFileName = "Tamis.log";
// The component of the utilities' lines, whose lock classes these are.
constexpr const char* kLockComponent = "Native-Utils";
constexpr std::size_t kFolderBuffer = 1024;
constexpr int kMessageBuffer = 1024;
// A message written through logInfo and its siblings is cut at 1,022 bytes,
// on a whole UTF-8 character (see messageCut); the buffer also holds the 3
// bytes after the cut that show whether it falls inside one.
constexpr std::size_t kMessageLimit = kMessageBuffer - 2;
constexpr std::size_t kLongestCharacterRest = 3;

// Target level for each facade verbosity, 1 (fatal only) to 6 (everything).
bool targetLevelOfVerbosity(int verbosity, zuda::Log_Level& level) {
    static constexpr zuda::Log_Level kLevels[] = {zuda::LEVEL_FATAL, zuda::LEVEL_ERROR,
                                                  zuda::LEVEL_WARN,  zuda::LEVEL_INFO,
                                                  zuda::LEVEL_DEBUG, zuda::LEVEL_TRACE};
    if (verbosity < 1 || verbosity > 6) {
        return false;
    }
    level = kLevels[verbosity - 1];
    return true;
}

// The lock classes sit below the log and cannot write to it themselves: their
// refusals of a set that is not ours come here.
void logRefusedSet(const std::string& line) {
    Logger::getInstance()->logError(kLockComponent, "%s", line.c_str());
}

// Installed as the library is loaded, before any lock can be used.
[[maybe_unused]] const bool refusalsLogged =
    (nimbal::locks::setRefusedSetSink(&logRefusedSet), true);

// The threads of this process write their records in turns (see
// RecordTurns): one thread takes the cross-process locks for the records
// that the others hand in meanwhile.
zuda::detail::RecordTurns recordTurns;

// A child forked while a turn runs would inherit it unfinished and wait for
// it forever; the fork waits for the turn instead. The records that the
// parent's other threads handed in are the parent's to write.
std::unique_lock<std::mutex>& turnsQuietForFork() {
    static std::unique_lock<std::mutex> quiet;
    return quiet;
}

void quietTurnsForFork() {
    turnsQuietForFork() = recordTurns.quiet();
}

void resumeTurnsInParent() {
    turnsQuietForFork().unlock();
}

void resumeTurnsInChild() {
    recordTurns.forgetHandedIn();
    turnsQuietForFork().unlock();
}

void guardForks() {
    static const bool registered =
        ::pthread_atfork(quietTurnsForFork, resumeTurnsInParent, resumeTurnsInChild) == 0;
    (void)registered;
}

void makeLogsFolder() {
    std::string home;
    utilGetUserFolderPath(home);
    // The folder paths must fit the buffer they are composed in.
    char logs[kFolderBuffer];
    const int length = std::snprintf(logs, sizeof logs, "%s/Library/Logs", home.c_str());
    if (length > 0 && static_cast<std::size_t>(length) < sizeof logs) {
        (void)zuda::detail::makeLogsFolder(home);
    }
}

} // namespace

// The singleton lives in a function-local static so that its construction is
// guarded and it is destroyed at exit before the core it registered with.
//
// Code that runs later at exit (a host's static destructors, atexit
// handlers, threads still at work) may still log. So the holder only closes
// the facade: the object lives on in the holder's storage, and records that
// reach it after that are dropped.
struct LoggerHolder {
    LoggerHolder() : instance(new (storage) Logger) {}
    LoggerHolder(const LoggerHolder&) = delete;
    LoggerHolder& operator=(const LoggerHolder&) = delete;
    ~LoggerHolder() { instance->closeForExit(); }

    alignas(Logger) unsigned char storage[sizeof(Logger)];
    Logger* instance;
};

Logger* Logger::getInstance() {
    static LoggerHolder holder;
    return holder.instance;
}

Logger::Logger() : zuda::Logger(kTargetIdentifier) {
    guardForks();
    makeLogsFolder();
    fileOperationFlag = std::make_unique<ORVLoggingFileOperationFlag>();
    fileOperationFlag->createFlag();
    target = std::make_unique<zuda::LogTargetDefault>(kTargetIdentifier);
    target->setLogLevel(zuda::LEVEL_INFO);
    target->setLogFile(kLogFileName, "");
    zuda::LoggingCore::getInstance()->registerTarget(target.get());
    sessionId = zuda::LoggingCore::generateSessionId();
    domain = kTargetIdentifier;
}

Logger::~Logger() {
    closeForExit();
}

void Logger::closeForExit() {
    const std::unique_lock<std::mutex> noRecordInFlight = recordTurns.quiet();
    traceEnabled = debugEnabled = infoEnabled = false;
    warnEnabled = errorEnabled = fatalEnabled = false;
    if (fileOperationFlag) {
        zuda::detail::patience::forget(fileOperationFlag.get());
        fileOperationFlag->finalizeFlag();
        fileOperationFlag.reset();
    }
    if (target) {
        zuda::LoggingCore::getInstance()->unregisterTarget(target.get());
        target.reset();
    }
}

void Logger::setLogLevel(int verbosity, const char* subDomainText, const char* sessionIdText) {
    if (!target) {
        return;
    }
    zuda::Log_Level level = zuda::LEVEL_INFO;
    if (targetLevelOfVerbosity(verbosity, level)) {
        target->setLogLevel(level);
    }
    enableLevelsFrom(target->getLogLevel());
    if (subDomainText != nullptr) {
        subDomain = subDomainText;
    }
    if (sessionIdText != nullptr) {
        sessionId = sessionIdText;
    }
    if (subDomainText == nullptr) {
        return;
    }
    char line[kMessageBuffer];
    std::snprintf(line, sizeof line, "Build Version - %s", kBuildVersion);
    sendMessageToZUDALogger(zuda::LEVEL_INFO, sessionId.c_str(), domain.c_str(), subDomain.c_str(),
                            subDomain.c_str(), "", "", line);
    std::snprintf(line, sizeof line, "Logging Level verbosity Set  to %d", verbosity);
    sendMessageToZUDALogger(zuda::LEVEL_INFO, sessionId.c_str(), domain.c_str(), subDomain.c_str(),
                            subDomain.c_str(), "", "", line);
}

// Flags are only ever set: a record below the target's level is still
// refused by the target itself.
void Logger::enableLevelsFrom(zuda::Log_Level effective) {
    traceEnabled = traceEnabled || effective <= zuda::LEVEL_TRACE;
    debugEnabled = debugEnabled || effective <= zuda::LEVEL_DEBUG;
    infoEnabled = infoEnabled || effective <= zuda::LEVEL_INFO;
    warnEnabled = warnEnabled || effective <= zuda::LEVEL_WARN;
    errorEnabled = errorEnabled || effective <= zuda::LEVEL_ERROR;
    fatalEnabled = fatalEnabled || effective <= zuda::LEVEL_FATAL;
}

zuda::Log_Level Logger::getCurrentLogLevel() {
    return target ? target->getLogLevel() : zuda::LEVEL_NONE;
}

void Logger::logAtLevel(zuda::Log_Level level, bool enabled, const char* componentText,
                        const char* format, va_list args) {
    if (!enabled || format == nullptr) {
        return;
    }
    char message[kMessageLimit + kLongestCharacterRest + 1];
    message[0] = '\0';
    const int length = std::vsnprintf(message, sizeof message, format, args);
    if (length > 0) {
        const std::size_t kept = std::min(static_cast<std::size_t>(length), sizeof message - 1);
        message[zuda::detail::messageCut(std::string_view(message, kept), kMessageLimit)] = '\0';
    }
    sendMessageToZUDALogger(level, sessionId.c_str(), domain.c_str(), subDomain.c_str(),
                            componentText, "", "", message);
}

#define NIMBAL_LOG_AT(levelValue, flag)                                                            \
    va_list args;                                                                                  \
    va_start(args, format);                                                                        \
    logAtLevel(levelValue, flag, componentText, format, args);                                     \
    va_end(args)

void Logger::logTrace(const char* componentText, const char* format, ...) {
    NIMBAL_LOG_AT(zuda::LEVEL_TRACE, traceEnabled);
}
void Logger::logDebug(const char* componentText, const char* format, ...) {
    NIMBAL_LOG_AT(zuda::LEVEL_DEBUG, debugEnabled);
}
void Logger::logInfo(const char* componentText, const char* format, ...) {
    NIMBAL_LOG_AT(zuda::LEVEL_INFO, infoEnabled);
}
void Logger::logWarn(const char* componentText, const char* format, ...) {
    NIMBAL_LOG_AT(zuda::LEVEL_WARN, warnEnabled);
}
void Logger::logError(const char* componentText, const char* format, ...) {
    NIMBAL_LOG_AT(zuda::LEVEL_ERROR, errorEnabled);
}
void Logger::logFatal(const char* componentText, const char* format, ...) {
    NIMBAL_LOG_AT(zuda::LEVEL_FATAL, fatalEnabled);
}

#undef NIMBAL_LOG_AT

bool Logger::sendMessageToZUDALogger(zuda::Log_Level level, const char* sessionIdText,
                                     const char* domainText, const char* subDomainText,
                                     const char* componentText, const char* context1,
                                     const char* context2, const char* message) {
    zuda::detail::HandedRecord record{
        level,         sessionIdText, domainText,
        subDomainText, componentText, context1,
        context2,      message,       nimbal::platform::currentThreadId()};
    return recordTurns.hand(record, [this](const std::vector<zuda::detail::HandedRecord*>& turn) {
        return writeTurn(turn);
    });
}

// A flag that cannot be had within the wait (or at once, in a run whose
// holder outlasted the bound before), or cannot be used, does not cost the
// records: they go out under the file's lock alone, and the calls
// still report that the flag was not taken.
bool Logger::writeTurn(const std::vector<zuda::detail::HandedRecord*>& turn) {
    if (!fileOperationFlag || !target) {
        return false;
    }
    // The flag and the file's lock wait at most one bound together.
    const zuda::detail::LogWaitBudget budget;
    zuda::detail::PatientFileOperationHold fileOperation(*fileOperationFlag);
    if (!fileOperation) {
        zuda::detail::noteWritingWithoutLock(fileOperation.error());
    }
    target->beginTurn();
    for (const zuda::detail::HandedRecord* record : turn) {
        const zuda::detail::RecordOrigin origin(record->threadId);
        zuda::LoggingCore::getInstance()->log(
            kTargetIdentifier, record->level, record->sessionId, record->domain, record->subDomain,
            record->component, record->context1, record->context2, record->message, 0);
    }
    target->endTurn();
    return fileOperation.release();
}

int Logger::getLogMessage(char* buffer, int size, const char* format, va_list* args) {
    return zuda::getLogMessage(buffer, size, format, args);
}

const char* Logger::getCurrentTime() {
    const time_t now = std::time(nullptr);
    char* text = std::ctime(&now);
    if (text == nullptr) {
        return "";
    }
    // ctime ends its text with a line feed; the shared buffer is ours to trim.
    for (char* end = text; *end != '\0'; ++end) {
        if (*end == '\n') {
            *end = '\0';
            break;
        }
    }
    return text;
}

bool Logger::GetNativeStringFromString(const std::string& input, std::string& output) {
    output = input;
    return true;
}

bool Logger::finalize() {
    return true;
}

std::string Logger::getLogFilePath() const {
    return target ? target->getLogFilePath() : std::string();
}
