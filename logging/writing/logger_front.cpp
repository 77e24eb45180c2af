/*
 * Gives callers an object that carries a target identifier and the session, domain, sub-domain and
 * component texts, and adds them to each record. The level methods turn their variable arguments
 * into a va_list and meet in the virtual logit, which passes the record to the shared LoggingCore.
 * Level filtering and formatting happen later, in the targets registered under the identifier.
 */
#include <NimbalBridge/zuda_logger.h>
#include <NimbalBridge/zuda_logging_core.h>

namespace zuda {
namespace {

// A null leaves the member as it was; assigning it to a std::string would be undefined.
void assignIfPresent(std::string& member, const char* text) {
    if (text != nullptr) {
        member = text;
    }
}

bool setIfPresent(std::string& member, const char* text) {
    if (text == nullptr) {
        return false;
    }
    member = text;
    return true;
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

// Asking for the core inside the constructor completes that static first, so a Logger with static
// storage is destroyed before the core it points to.
Logger::Logger(const char* targetIdentifierText, const char* sessionIdText, const char* domainText,
               const char* subDomainText, const char* componentText) {
    assignIfPresent(targetIdentifier, targetIdentifierText);
    assignIfPresent(sessionId, sessionIdText);
    assignIfPresent(domain, domainText);
    assignIfPresent(subDomain, subDomainText);
    assignIfPresent(component, componentText);
    core = LoggingCore::getInstance();
}

Logger::Logger(const char* targetIdentifierText) {
    assignIfPresent(targetIdentifier, targetIdentifierText);
    core = LoggingCore::getInstance();
}

// Like the other setters, this keeps the old text on null and returns false. logit reads the
// members at each call, so a new value shows from the next record on.
bool Logger::setTargetIdentifier(const char* text) {
    return setIfPresent(targetIdentifier, text);
}
bool Logger::setSessionId(const char* text) {
    return setIfPresent(sessionId, text);
}
bool Logger::setDomain(const char* text) {
    return setIfPresent(domain, text);
}
bool Logger::setSubDomain(const char* text) {
    return setIfPresent(subDomain, text);
}
bool Logger::setComponent(const char* text) {
    return setIfPresent(component, text);
}

// Every variadic entry hands its own argument list on through the virtual
// table, so an overriding logit sees all records.
#define ZUDA_FORWARD(levelValue, c1, c2)                                                           \
    if (format == nullptr) {                                                                       \
        return;                                                                                    \
    }                                                                                              \
    va_list args;                                                                                  \
    va_start(args, format);                                                                        \
    logit(levelValue, c1, c2, format, args);                                                       \
    va_end(args)

void Logger::trace(const char* format, ...) {
    ZUDA_FORWARD(LEVEL_TRACE, "", "");
}
void Logger::debug(const char* format, ...) {
    ZUDA_FORWARD(LEVEL_DEBUG, "", "");
}
void Logger::info(const char* format, ...) {
    ZUDA_FORWARD(LEVEL_INFO, "", "");
}
// The first argument is a context, not the format: warn("net", "code %d", 5) gives context 1 "net"
// and the message "code 5".
void Logger::warn(const char* context1, const char* format, ...) {
    ZUDA_FORWARD(LEVEL_WARN, orEmpty(context1), "");
}
void Logger::error(const char* context1, const char* format, ...) {
    ZUDA_FORWARD(LEVEL_ERROR, orEmpty(context1), "");
}
void Logger::fatal(const char* context1, const char* format, ...) {
    ZUDA_FORWARD(LEVEL_FATAL, orEmpty(context1), "");
}
void Logger::log(Log_Level levelValue, const char* context1, const char* context2,
                 const char* format, ...) {
    ZUDA_FORWARD(levelValue, orEmpty(context1), orEmpty(context2));
}

#undef ZUDA_FORWARD

void Logger::logit(Log_Level levelValue, const char* context1, const char* context2,
                   const char* format, va_list args) {
    // Where va_list is an array type, a parameter of it decays to a pointer and &args would not be
    // a va_list*. The local copy gives the core a proper one.
    va_list copy;
    va_copy(copy, args);
    // The closing 0 is the timestamp, which makes LogTargetDefault read the clock as it writes.
    core->log(targetIdentifier.c_str(), levelValue, sessionId.c_str(), domain.c_str(),
              subDomain.c_str(), component.c_str(), context1, context2, format, &copy, 0);
    va_end(copy);
}

} // namespace zuda
