/*
 * Keeps the process-wide registry from identifiers to lists of targets, and hands each record to
 * the targets listed under its identifier. registerTarget lets a target prepare itself before it
 * is listed; unregisterTarget lets it close down once its count reaches zero. Targets are held as
 * plain pointers, so one has to be unregistered before it is destroyed.
 */
#include <NimbalBridge/zuda_log_target_base.h>
#include <NimbalBridge/zuda_logging_core.h>

#include <algorithm>
#include <unistd.h>

namespace zuda {

LoggingCore* LoggingCore::getInstance() {
    // Built on first use; the static is torn down after every object whose
    // construction first asked for it, so the facade can still unregister.
    static LoggingCore instance;
    return &instance;
}

// Registering a listed target again repeats its preparation, but the list and the count take it
// once, so a single unregisterTarget undoes both calls.
bool LoggingCore::registerTarget(LogTargetBase* target) {
    if (target == nullptr || !target->onRegisterTarget()) {
        return false;
    }
    auto& list = registry_[target->getIdentifier()];
    if (std::find(list.begin(), list.end(), target) != list.end()) {
        return true;
    }
    target->incrementRefCount();
    list.push_back(target);
    return true;
}

bool LoggingCore::unregisterTarget(LogTargetBase* target) {
    if (target == nullptr) {
        return false;
    }
    const auto entry = registry_.find(target->getIdentifier());
    // An identifier without an entry counts as success, while an entry whose list lacks this
    // target is a failure. An emptied list stays in the map, so unregistering the same target a
    // second time returns false.
    if (entry == registry_.end()) {
        return true;
    }
    auto& list = entry->second;
    const auto position = std::find(list.begin(), list.end(), target);
    if (position == list.end()) {
        return false;
    }
    target->decrementRefCount();
    const bool result = target->getRefCount() == 0 ? target->onUnregisterTarget() : true;
    list.erase(position);
    return result;
}

void LoggingCore::log(const char* targetIdentifier, Log_Level level, const char* sessionId,
                      const char* domain, const char* subDomain, const char* component,
                      const char* context1, const char* context2, const char* format, va_list* args,
                      std::uint64_t timestamp) {
    if (targetIdentifier == nullptr) {
        return;
    }
    const auto entry = registry_.find(targetIdentifier);
    // A record for an identifier without an entry is dropped silently.
    if (entry == registry_.end()) {
        return;
    }
    for (LogTargetBase* target : entry->second) {
        if (args == nullptr) {
            target->writeLog(level, sessionId, domain, subDomain, component, context1, context2,
                             format, nullptr, timestamp);
            continue;
        }
        // Each target formats from an argument list of its own.
        va_list copy;
        va_copy(copy, *args);
        target->writeLog(level, sessionId, domain, subDomain, component, context1, context2, format,
                         &copy, timestamp);
        va_end(copy);
    }
}

// Takes finished text: with no argument list LogTargetDefault skips formatting, so "100% done" is
// written as it stands.
void LoggingCore::log(const char* targetIdentifier, Log_Level level, const char* sessionId,
                      const char* domain, const char* subDomain, const char* component,
                      const char* context1, const char* context2, const char* message,
                      std::uint64_t timestamp) {
    log(targetIdentifier, level, sessionId, domain, subDomain, component, context1, context2,
        message, nullptr, timestamp);
}

std::string LoggingCore::generateSessionId() {
    return std::to_string(::getpid());
}

} // namespace zuda
