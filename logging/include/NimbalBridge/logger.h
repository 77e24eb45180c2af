#pragma once

#include <NimbalBridge/export.h>
#include <NimbalBridge/zuda_logger.h>

#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

namespace zuda {
class LogTargetDefault;
namespace detail {
struct HandedRecord;
} // namespace detail
} // namespace zuda
class ORVLoggingFileOperationFlag;

// The facade's verbosity, running opposite to the target levels: 1 writes
// FATAL only, 6 writes everything.
enum Log_Level : int {
    LOG_VERBOSITY_FATAL = 1,
    LOG_VERBOSITY_ERROR = 2,
    LOG_VERBOSITY_WARN = 3,
    LOG_VERBOSITY_INFO = 4,
    LOG_VERBOSITY_DEBUG = 5,
    LOG_VERBOSITY_TRACE = 6,
};

// The process log: Tamis.log in the console user's ~/Library/Logs, shared by
// every process of the suite. Nothing is written by logTrace ... logFatal
// until the first setLogLevel.
class NIMBAL_EXPORT Logger : public zuda::Logger {
public:
    static Logger* getInstance();

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void setLogLevel(int verbosity, const char* subDomainText, const char* sessionIdText);
    zuda::Log_Level getCurrentLogLevel();

    void logTrace(const char* component, const char* format, ...) ZUDA_PRINTF(3, 4);
    void logDebug(const char* component, const char* format, ...) ZUDA_PRINTF(3, 4);
    void logInfo(const char* component, const char* format, ...) ZUDA_PRINTF(3, 4);
    void logWarn(const char* component, const char* format, ...) ZUDA_PRINTF(3, 4);
    void logError(const char* component, const char* format, ...) ZUDA_PRINTF(3, 4);
    void logFatal(const char* component, const char* format, ...) ZUDA_PRINTF(3, 4);

    // A user-interface message "LEVEL|||Component|||Message".
    void logSimpleMessage(const char* text);
    void parseMessageFromSwf(const std::string& text, zuda::Log_Level& level,
                             std::string& componentText, std::string& message);
    bool sendMessageToZUDALogger(zuda::Log_Level level, const char* sessionIdText,
                                 const char* domainText, const char* subDomainText,
                                 const char* componentText, const char* context1,
                                 const char* context2, const char* message);

    int getLogMessage(char* buffer, int size, const char* format, va_list* args);
    const char* getCurrentTime();
    bool GetNativeStringFromString(const std::string& input, std::string& output);
    bool finalize();

    // Path of the log file this process writes.
    std::string getLogFilePath() const;

private:
    Logger();
    ~Logger();
    friend struct LoggerHolder;

    // Gives back the flag and the log file at process exit; the object
    // itself stays, closed, for code that still logs after that.
    NIMBAL_HIDDEN void closeForExit();

    NIMBAL_HIDDEN void logAtLevel(zuda::Log_Level level, bool enabled, const char* component,
                                  const char* format, va_list args);
    NIMBAL_HIDDEN void enableLevelsFrom(zuda::Log_Level effective);
    // Writes the records of one turn under one hold of the locks.
    NIMBAL_HIDDEN bool writeTurn(const std::vector<zuda::detail::HandedRecord*>& turn);

    std::unique_ptr<zuda::LogTargetDefault> target;
    std::unique_ptr<ORVLoggingFileOperationFlag> fileOperationFlag;
    bool traceEnabled = false;
    bool debugEnabled = false;
    bool infoEnabled = false;
    bool warnEnabled = false;
    bool errorEnabled = false;
    bool fatalEnabled = false;
};
