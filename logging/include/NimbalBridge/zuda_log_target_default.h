#pragma once

#include <NimbalBridge/export.h>
#include <NimbalBridge/zuda_binary_lock.h>
#include <NimbalBridge/zuda_log_target_base.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zuda {

namespace detail {
struct LogFolder;
} // namespace detail

// Writes records as lines into a log file that many processes share: every
// write runs under the file's BinaryLock, token-bearing messages are kept
// out, and the file is segmented once it reaches 10 MiB.
class NIMBAL_EXPORT LogTargetDefault : public LogTargetBase {
public:
    explicit LogTargetDefault(const char* identifier);

    bool SetStreamHandle(LogStream& target) override;
    ~LogTargetDefault() override;
    bool onRegisterTarget() override;
    bool onUnregisterTarget() override;
    bool writeLog(Log_Level recordLevel, const char* sessionId, const char* domain,
                  const char* subDomain, const char* component, const char* context1,
                  const char* context2, const char* message, va_list* args,
                  std::uint64_t timestamp) override;

    bool SetStreamPath(const char* name);
    void formatLog(std::uint64_t timestamp, Log_Level recordLevel, const char* sessionId,
                   const char* domain, const char* subDomain, const char* component,
                   const char* context1, const char* context2, const char* message,
                   std::string& line);
    void getTimeStr(std::uint64_t timestamp, char* buffer);
    std::string getCurrentThreadID() const;
    static const char* getLogLevelString(Log_Level recordLevel);
    void WriteStream(const std::string& text);
    bool cleanFile();
    const std::string& getRenamedFilePath() const { return renamedFilePath; }

    bool SegmentLogFile();
    bool renameLogFile();

    // Between the two, the records that this thread writes to the target
    // share one hold of the file's lock: a turn of records that threads of
    // this process handed in together. Each record still gets its own size
    // check and its own write.
    NIMBAL_HIDDEN void beginTurn();
    NIMBAL_HIDDEN void endTurn();

    static constexpr std::int64_t kSegmentThreshold = 10485760;
    static constexpr std::int32_t kSegmentCheckInterval = 3600;
    static constexpr int kFormatBufferSize = 4096;
    static constexpr int kLockProjectId = 11;

private:
    // The log's folder, opened once for the folder of `path`; every file
    // operation of the log runs relative to it. Null when it cannot be opened.
    NIMBAL_HIDDEN const detail::LogFolder* logFolder();

    std::unique_ptr<BinaryLock> lock;
    std::unique_ptr<detail::LogFolder> folder;
    bool threadIdAvailable = true;
    std::string renamedFilePath;
    std::int32_t lastSegmentTime = 0;
    std::int32_t lastRecordTime = 0;
    // Kept between records, and used only under the lock: the line being
    // written, and the date and time text of the second it was last made for.
    std::string lineBuffer;
    std::int64_t dateTimeSecond = -1;
    std::string dateTimeText;
};

// Turns a log path into its time-stamped segment name:
// /x/Tamis.log becomes /x/Tamis 07-04-2011 09-05-00.log. Always true.
NIMBAL_EXPORT bool appendTimeStampToFile(std::string& path);

} // namespace zuda
