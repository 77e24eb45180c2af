/*
 * Puts a printf-style front end before the logging core: the caller gives a level and a message,
 * and the logger adds the identifier, session, domain and component texts that it keeps as its own
 * strings. AbstractLogger is the pure interface, Logger the implementation that holds the pointer
 * to the core. The target identifier decides which registered targets a record reaches, while the
 * other texts become fields of the line.
 */
#pragma once

#include <NimbalBridge/export.h>
#include <NimbalBridge/zuda_log_level.h>

#include <cstdarg>
#include <string>

// The positions count the implicit this as 1: in trace the format is argument 2 and its values
// start at 3, while in warn context1 takes 2 and shifts them to 3 and 4. A parameter added before
// the format must move both numbers, or the compiler checks the wrong argument.
#define ZUDA_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))

namespace zuda {

class LoggingCore;

class NIMBAL_EXPORT AbstractLogger {
public:
    virtual void trace(const char* format, ...) ZUDA_PRINTF(2, 3) = 0;
    virtual void debug(const char* format, ...) ZUDA_PRINTF(2, 3) = 0;
    virtual void info(const char* format, ...) ZUDA_PRINTF(2, 3) = 0;
    virtual void warn(const char* context1, const char* format, ...) ZUDA_PRINTF(3, 4) = 0;
    virtual void error(const char* context1, const char* format, ...) ZUDA_PRINTF(3, 4) = 0;
    virtual void fatal(const char* context1, const char* format, ...) ZUDA_PRINTF(3, 4) = 0;
    virtual void log(Log_Level level, const char* context1, const char* context2,
                     const char* format, ...) ZUDA_PRINTF(5, 6) = 0;
    // Takes a started va_list and carries no ZUDA_PRINTF, so the caller has to make sure that the
    // arguments match the format.
    virtual void logit(Log_Level level, const char* context1, const char* context2,
                       const char* format, va_list args) = 0;

protected:
    // Protected and not virtual: deleting through an AbstractLogger pointer does not compile, so
    // an owner has to hold the logger by its concrete type.
    ~AbstractLogger() = default;
};

// Carries the context shared by every record of one logger and hands format
// and arguments to the core; the targets format and write.
class NIMBAL_EXPORT Logger : public AbstractLogger {
public:
    Logger(const char* targetIdentifier, const char* sessionId, const char* domain,
           const char* subDomain, const char* component);
    explicit Logger(const char* targetIdentifier);

    void trace(const char* format, ...) override ZUDA_PRINTF(2, 3);
    void debug(const char* format, ...) override ZUDA_PRINTF(2, 3);
    void info(const char* format, ...) override ZUDA_PRINTF(2, 3);
    void warn(const char* context1, const char* format, ...) override ZUDA_PRINTF(3, 4);
    void error(const char* context1, const char* format, ...) override ZUDA_PRINTF(3, 4);
    void fatal(const char* context1, const char* format, ...) override ZUDA_PRINTF(3, 4);
    void log(Log_Level level, const char* context1, const char* context2, const char* format,
             ...) override ZUDA_PRINTF(5, 6);
    void logit(Log_Level level, const char* context1, const char* context2, const char* format,
               va_list args) override;

    bool setTargetIdentifier(const char* text);
    bool setSessionId(const char* text);
    bool setDomain(const char* text);
    bool setSubDomain(const char* text);
    bool setComponent(const char* text);
    const std::string& getTargetIdentifier() const { return targetIdentifier; }
    const std::string& getSessionId() const { return sessionId; }
    const std::string& getDomain() const { return domain; }
    const std::string& getSubDomain() const { return subDomain; }
    const std::string& getComponent() const { return component; }

    // Not virtual, as the record layout of the host's loggers expects.
    ~Logger() = default;

protected:
    // Not owned: the defaulted destructor leaves the core alone.
    LoggingCore* core;
    std::string sessionId;
    std::string domain;
    std::string subDomain;
    std::string component;
    std::string targetIdentifier;
};

} // namespace zuda
