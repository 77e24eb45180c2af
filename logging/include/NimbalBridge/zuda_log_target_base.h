/*
 * Declares the abstract base of the log targets: it holds the identity, level, file location and
 * stream, while a derived class supplies registration, the stream handover and the writing of a
 * record. The level asked for and the level in force can differ, since marker files have a say, so
 * code that filters records should go by getLogLevel.
 */
#pragma once

#include <NimbalBridge/export.h>
#include <NimbalBridge/zuda_log_level.h>
#include <NimbalBridge/zuda_log_stream.h>

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

namespace zuda {

// What every target has: an identifier, a level that marker files in the
// logs folder can lower, a checked log file location and its open stream.
class NIMBAL_EXPORT LogTargetBase {
public:
    LogTargetBase();
    explicit LogTargetBase(const char* identifier);
    LogTargetBase(const LogTargetBase&) = delete;
    LogTargetBase& operator=(const LogTargetBase&) = delete;

    virtual bool SetStreamHandle(LogStream& stream) = 0;
    virtual ~LogTargetBase();
    virtual bool onRegisterTarget() = 0;
    virtual bool onUnregisterTarget() = 0;
    // The arguments come as a pointer to the caller's va_list, so reading them moves the caller's
    // list as well; a second pass needs a va_copy made before the first.
    virtual bool writeLog(Log_Level level, const char* sessionId, const char* domain,
                          const char* subDomain, const char* component, const char* context1,
                          const char* context2, const char* message, va_list* args,
                          std::uint64_t timestamp) = 0;

    void setDefaultValues();
    bool setIdentifier(const char* text);
    const std::string& getIdentifier() const { return identifier; }
    void setLogLevel(Log_Level requested);
    Log_Level getLogLevel() const { return level; }
    bool setLogFile(const char* name, const char* folder);
    // This and the other string getters return references to the members, so the result must not
    // outlive the target and does not stay fixed when the member changes.
    const std::string& getLogFilePath() const { return path; }
    const std::string& getFileName() const { return fileName; }

    void incrementRefCount();
    void decrementRefCount();
    int getRefCount() const { return refCount; }

protected:
    std::string identifier;
    std::string separator;
    std::string fileName;
    std::string path;
    // At INFO, which is 30, records of level 30 and above pass and DEBUG, at 20, does not.
    Log_Level level = LEVEL_INFO;
    LogStream stream;
    bool fileUsable = true;
    bool registered = false;
    int refCount = 0;
    std::mutex refCountMutex;

private:
    NIMBAL_HIDDEN void applyLevelMarkers(Log_Level requested);
};

} // namespace zuda
