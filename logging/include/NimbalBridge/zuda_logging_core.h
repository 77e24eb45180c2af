#pragma once

#include <NimbalBridge/export.h>
#include <NimbalBridge/zuda_log_level.h>

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zuda {

class LogTargetBase;

// The hub of the framework: records go to every target registered under the
// logger's identifier, in registration order. The core owns no target.
class NIMBAL_EXPORT LoggingCore {
public:
    static LoggingCore* getInstance();

    bool registerTarget(LogTargetBase* target);
    bool unregisterTarget(LogTargetBase* target);

    // `args` is the printf argument list of `format`; every target gets its
    // own copy. A null `args` means `format` is the finished message.
    void log(const char* targetIdentifier, Log_Level level, const char* sessionId,
             const char* domain, const char* subDomain, const char* component, const char* context1,
             const char* context2, const char* format, va_list* args, std::uint64_t timestamp);
    void log(const char* targetIdentifier, Log_Level level, const char* sessionId,
             const char* domain, const char* subDomain, const char* component, const char* context1,
             const char* context2, const char* message, std::uint64_t timestamp);

    static std::string generateSessionId();

private:
    LoggingCore() = default;

    std::map<std::string, std::vector<LogTargetBase*>> registry_;
};

} // namespace zuda
