#include <NimbalBridge/zuda_helpers.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include "logging/files/files_in_folder.h"
#include "logging/files/log_rotation.h"
#include "logging/files/target_folder.h"
#include "logging/line_format.h"
#include "logging/writing/append_gate.h"
#include "logging/writing/binary_lock_hold.h"
#include "logging/writing/clock.h"
#include "logging/writing/journal_mirror.h"
#include "logging/writing/record_turns.h"
#include "platform/base/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zuda {
namespace {

constexpr const char* kTokenSkipped = "Found access/device token. Log skipped.";
constexpr std::size_t kTimeBuffer = 256;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Base64-encoded JSON parts joined by dots mark an access token.
bool carriesAccessToken(const char* message) {
    const char* first = std::strstr(message, "eyJ");
    return first != nullptr && std::strstr(first, ".eyJ") != nullptr;
}

// A library whose log cannot be written has only standard error left to
// say so; once per process, so that a full disk does not flood it.
void noteUnwritable(const std::string& path, int error) {
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true)) {
        std::fprintf(stderr, "nimbal: log: cannot write %s: %s\n", path.c_str(),
                     std::strerror(error));
    }
}

// The line and its line feed go out in one write, so that appends of other
// processes land before or after it, never inside. A line that does not fit
// is not written at all.
void writeLine(LogStream& stream, std::string& line, const std::string& path) {
    line += '\n';
    if (!stream.writeAll(line.data(), line.size())) {
        noteUnwritable(path, errno);
    }
}

// Without the file's lock the line goes out under a shared hold of the
// append gate, so that a segmenter cannot empty the log while it lands.
void writeLineThroughGate(LogStream& stream, std::string& line, const std::string& path) {
    const detail::SharedAppendGateHold gate(stream.descriptor(), &stream);
    if (gate.error() != 0 && !detail::appendGateUnsupported(gate.error())) {
        detail::noteWritingWithoutLock(gate.error());
    }
    writeLine(stream, line, path);
}

// The journal, where the process asks for it, gets the record as the line
// shows it, once the file has it.
void mirrorRecord(detail::MirroredRecord record) {
    if (!detail::mirroringToJournal()) {
        return;
    }
    if (carriesAccessToken(record.message)) {
        record.level = LEVEL_WARN;
        record.message = kTokenSkipped;
    }
    detail::mirrorToJournal(record);
}

// The hold of the file's lock for the turn this thread writes, and the
// target it holds it for.
thread_local const LogTargetDefault* turnTarget = nullptr;
thread_local std::optional<detail::PatientBinaryLockHold> turnHold;

// How long a segmenter, which holds the file's lock, waits for the append
// gate that records without the lock hold for one write each; a gate that a
// shared hold keeps longer is another user's doing, and the log is then
// emptied at a later check.
constexpr std::chrono::milliseconds kGateWait{500};
// Rounds of "copy what was appended meanwhile, compare again" before the
// segmenter gives up on a log that records without the lock keep growing.
constexpr int kCatchUpRounds = 16;

// The exclusive hold of the append gate for the end of a segmentation.
class ExclusiveGate {
public:
    explicit ExclusiveGate(int log)
        : log_(log), error_(detail::takeAppendGate(log, true, kGateWait)) {}
    ~ExclusiveGate() { release(); }
    ExclusiveGate(const ExclusiveGate&) = delete;
    ExclusiveGate& operator=(const ExclusiveGate&) = delete;

    // Held, or the file system has no such locks (then it goes on as before
    // the gate was there).
    bool usable() const { return error_ == 0 || detail::appendGateUnsupported(error_); }
    void release() {
        if (error_ == 0) {
            detail::releaseAppendGate(log_);
            error_ = EBADF;
        }
    }

private:
    int log_;
    int error_;
};

// Whether the segmentation may empty the log. One run under this thread's
// hold of the file's lock (a record's size check, the registration's) may
// only while that hold still excludes every other writer: a set removed by
// its creator, or a token raised by hand, lets another process hold a new
// lock and append without the gate at once. A call outside any hold (a
// host's or a test's own SegmentLogFile) empties as it always did.
bool holdStillStands(const BinaryLock* lock) {
    return lock == nullptr || detail::PatientBinaryLockHold::heldOnThisThread() != lock ||
           lock->holdStands();
}

// How the end of a segmentation went.
enum class Emptying { Done, NameTaken, GivenUp };

// Makes the log's bytes [0, size) segments and empties the log, keeping
// every byte that others appended meanwhile. `from` bytes are in segments
// already (a segmentation cut short); when `copy` is active it holds
// [from, copy.end()), to be published as `segment`. Under the exclusive gate
// the log's size is compared with what the segments hold; bytes appended
// beyond it are copied (outside the gate) and compared again; at an equal
// size the copy is published and the log emptied, all before the gate is
// let go.
Emptying emptyKeepingAppends(int folder, const std::string& path, int log, std::int64_t from,
                             detail::SegmentCopy& copy, std::string segment,
                             std::vector<std::string>& pending, const BinaryLock* lock) {
    for (int round = 0; round < kCatchUpRounds; ++round) {
        ExclusiveGate gate(log);
        if (!gate.usable() || !holdStillStands(lock)) {
            return Emptying::GivenUp;
        }
        struct stat status {};
        if (::fstat(log, &status) != 0) {
            return Emptying::GivenUp;
        }
        const auto size = static_cast<std::int64_t>(status.st_size);
        const std::int64_t covered = copy.active() ? copy.end() : from;
        if (size < covered) {
            // Somebody else emptied or cut the log: what we copied is not
            // what it holds.
            return Emptying::GivenUp;
        }
        if (size > covered) {
            gate.release();
            if (!copy.active()) {
                if (!detail::freeSegmentName(folder, path, segment)) {
                    return Emptying::NameTaken;
                }
                if (!copy.start(folder, detail::placeOf(path).name, log, covered, size)) {
                    return Emptying::GivenUp;
                }
            } else if (!copy.extend(log, size)) {
                return Emptying::GivenUp;
            }
            continue;
        }
        if (copy.active()) {
            if (!copy.publish(segment)) {
                return errno == EEXIST ? Emptying::NameTaken : Emptying::GivenUp;
            }
            pending.push_back(copy.hiddenName());
        }
        // Published but not emptied is the state a crash leaves there; the
        // next segmentation finishes it without copying again.
        if (!holdStillStands(lock) || ::ftruncate(log, 0) != 0) {
            return Emptying::GivenUp;
        }
        gate.release();
        detail::removePending(folder, pending);
        return Emptying::Done;
    }
    return Emptying::GivenUp;
}

} // namespace

LogTargetDefault::LogTargetDefault(const char* identifierText) : LogTargetBase(identifierText) {
    // Thread ids are always available here, so the old-version rule that
    // turns them off has nothing to decide.
    threadIdAvailable = true;
}

// Out of line, where the folder's type is complete.
LogTargetDefault::~LogTargetDefault() {
    detail::patience::forget(&stream);
    if (lock) {
        lock->finalize();
        lock.reset();
    }
    stream.close();
}

const detail::LogFolder* LogTargetDefault::logFolder() {
    const std::string folderPath = detail::placeOf(path).folder;
    if (!folder || folder->path != folderPath) {
        nimbal::platform::Result<detail::LogFolder> opened = detail::openLogFolder(folderPath);
        folder = opened ? std::make_unique<detail::LogFolder>(std::move(*opened)) : nullptr;
    }
    return folder.get();
}

bool LogTargetDefault::SetStreamHandle(LogStream& target) {
    const detail::LogFolder* logs = logFolder();
    if (logs == nullptr) {
        target.close();
        return false;
    }
    const detail::AsFolderOwner owner(*logs);
    // Only a file this very call created is opened up to other users, and
    // the mode is set on the descriptor, not on a path that could change.
    bool created = false;
    int modeError = 0;
    if (!owner ||
        !target.openForAppendIn(logs->fd.get(), detail::placeOf(path).name, created, &modeError)) {
        return false;
    }
    if (modeError != 0) {
        std::fprintf(stderr, "\n Error Set File permissions. errno = %s", std::strerror(modeError));
    }
    return true;
}

bool LogTargetDefault::SetStreamPath(const char* name) {
    std::string logsFolder;
    if (name == nullptr || !getTempPath(logsFolder) || !appendPath(logsFolder, name)) {
        return false;
    }
    path = logsFolder;
    return true;
}

bool LogTargetDefault::onRegisterTarget() {
    if (!fileUsable) {
        return false;
    }
    if (path.empty() && !SetStreamPath(fileName.c_str())) {
        return false;
    }
    if (!SetStreamHandle(stream)) {
        return false;
    }
    if (!lock) {
        lock = std::make_unique<BinaryLock>();
        lock->create(path, kLockProjectId);
    }
    lastSegmentTime = detail::wallClockSeconds();
    lastRecordTime = lastSegmentTime;
    // A lock another user keeps only postpones the size check to the next one.
    if (const detail::PatientBinaryLockHold held(*lock); held) {
        SegmentLogFile();
    }
    registered = true;
    return true;
}

bool LogTargetDefault::onUnregisterTarget() {
    stream.close();
    if (lock) {
        lock->finalize();
        lock.reset();
    }
    registered = false;
    return true;
}

bool LogTargetDefault::writeLog(Log_Level recordLevel, const char* sessionId, const char* domain,
                                const char* subDomain, const char* component, const char* context1,
                                const char* context2, const char* message, va_list* args,
                                std::uint64_t timestamp) {
    if (level > recordLevel || !lock) {
        return true;
    }
    // A lock that cannot be had within the wait, or a set that cannot be
    // used, does not cost the record: it goes out without the lock and
    // without the size check (see kLogLockPatience for what that risks).
    std::optional<detail::PatientBinaryLockHold> ownHold;
    if (turnTarget != this) {
        ownHold.emplace(*lock);
    }
    const detail::PatientBinaryLockHold& hold = ownHold ? *ownHold : *turnHold;
    const bool held = static_cast<bool>(hold);
    if (!held) {
        detail::noteWritingWithoutLock(hold.error());
    }
    // The two times are the writer's clock in 32 bits (the members' type),
    // which wraps in 2038: compared modulo 2^32, an hour is an hour across
    // the wrap too. A clock set back starts the hour anew rather than stall
    // the check until it catches up.
    const std::int32_t sinceCheck = detail::secondsFrom(lastSegmentTime, lastRecordTime);
    if (sinceCheck < 0 || (held && sinceCheck >= kSegmentCheckInterval && SegmentLogFile())) {
        lastSegmentTime = lastRecordTime;
    }
    char formatted[kFormatBufferSize];
    const char* text = message;
    if (args != nullptr) {
        formatted[0] = '\0';
        getLogMessage(formatted, kFormatBufferSize, message, args);
        text = formatted;
    }
    lineBuffer.clear();
    formatLog(timestamp, recordLevel, sessionId, domain, subDomain, component, context1, context2,
              text, lineBuffer);
    if (held) {
        writeLine(stream, lineBuffer, path);
    } else {
        writeLineThroughGate(stream, lineBuffer, path);
    }
    mirrorRecord({recordLevel,
                  {sessionId, domain, subDomain, component, context1, context2},
                  text,
                  detail::recordThreadId(),
                  path});
    return true;
}

void LogTargetDefault::beginTurn() {
    if (lock && turnTarget == nullptr) {
        turnHold.emplace(*lock);
        turnTarget = this;
    }
}

void LogTargetDefault::endTurn() {
    if (turnTarget == this) {
        turnTarget = nullptr;
        turnHold.reset();
    }
}

bool LogTargetDefault::SegmentLogFile() {
    const detail::LogFolder* logs = logFolder();
    if (logs == nullptr) {
        return false;
    }
    const detail::AsFolderOwner owner(*logs);
    const std::string name = detail::placeOf(path).name;
    std::int64_t size = 0;
    if (!owner || !detail::sizeOfItemIn(logs->fd.get(), name, size)) {
        return false;
    }
    // What any segment holds, one that a killed segmentation left included,
    // reaches at least the threshold into the log it was cut from: below it
    // there is nothing to finish, and what a crash left waits for the next
    // segmentation.
    if (size < kSegmentThreshold) {
        return true;
    }
    // Read for the copy and emptied through the same descriptor, so that the
    // file emptied is the one copied. One we may not write we could not
    // empty either: it keeps its records.
    const nimbal::platform::UniqueFd log = detail::openRegularForUpdateIn(logs->fd.get(), name);
    struct stat status {};
    if (!log || ::fstat(log.get(), &status) != 0) {
        return true;
    }
    size = static_cast<std::int64_t>(status.st_size);
    // A segmentation cut short between naming its segment and emptying the
    // log is finished now, without copying again.
    std::vector<std::string> pending;
    const std::int64_t segmented =
        detail::bytesAlreadySegmented(logs->fd.get(), name, log.get(), size, pending);
    detail::SegmentCopy copy;
    std::string segment;
    if (segmented < size) {
        if (!detail::freeSegmentName(logs->fd.get(), path, segment)) {
            return false;
        }
        if (!copy.start(logs->fd.get(), name, log.get(), segmented, size)) {
            // Nothing was left behind; the log keeps its records until the
            // next check.
            return true;
        }
    }
    switch (emptyKeepingAppends(logs->fd.get(), path, log.get(), segmented, copy, segment, pending,
                                lock.get())) {
    case Emptying::NameTaken:
        // A segment made earlier in the same second keeps its records: the
        // check runs again before the next write, under the next second's
        // name.
        return false;
    case Emptying::GivenUp:
        // The log keeps its records (and what a published copy holds is
        // finished by the next segmentation).
        return true;
    case Emptying::Done:
        break;
    }
    return SetStreamHandle(stream);
}

void LogTargetDefault::formatLog(std::uint64_t timestamp, Log_Level recordLevel,
                                 const char* sessionId, const char* domain, const char* subDomain,
                                 const char* component, const char* context1, const char* context2,
                                 const char* message, std::string& line) {
    char timeText[kTimeBuffer];
    getTimeStr(timestamp, timeText);
    const bool token = carriesAccessToken(message);
    const char* levelName = token ? getLogLevelString(LEVEL_WARN) : getLogLevelString(recordLevel);
    const char* shown = token ? kTokenSkipped : message;
    const std::string threadId = getCurrentThreadID();

    line.reserve(line.size() + 128 + std::strlen(shown));
    line += timeText;
    line += separator;
    line += '[';
    line += levelName;
    line += ']';
    for (const char* field : {sessionId, domain, subDomain, component, context1, context2}) {
        line += separator;
        line += orEmpty(field);
    }
    line += separator;
    line += threadId;
    line += separator;
    line += shown;
}

void LogTargetDefault::getTimeStr(std::uint64_t timestamp, char* buffer) {
    time_t seconds = 0;
    long milliseconds = 0;
    if (timestamp != 0) {
        seconds = static_cast<time_t>(timestamp / 1000);
        milliseconds = static_cast<long>(timestamp % 1000);
    } else {
        struct timeval now {};
        detail::wallClock(now);
        seconds = now.tv_sec;
        milliseconds = static_cast<long>(now.tv_usec / 1000);
    }
    // The date and time text changes once a second; making it anew for
    // every record would cost more than the rest of the line.
    if (dateTimeSecond != static_cast<std::int64_t>(seconds)) {
        struct tm local {};
        char dateTime[kTimeBuffer] = "";
        if (::localtime_r(&seconds, &local) != nullptr) {
            std::strftime(dateTime, sizeof dateTime, detail::kLineDateTimeFormat, &local);
        }
        dateTimeText = dateTime;
        dateTimeSecond = static_cast<std::int64_t>(seconds);
    }
    // "%s:%.3d": the milliseconds as at least three digits after a colon.
    std::snprintf(buffer, kTimeBuffer, "%s:%.3ld", dateTimeText.c_str(), milliseconds);
    // The hourly check follows the writer's own clock, not the stamps that
    // callers hand in: a record stamped years away neither segments a full
    // log early nor holds the check back.
    lastRecordTime = timestamp != 0 ? detail::wallClockSeconds() : detail::wrappedSeconds(seconds);
}

std::string LogTargetDefault::getCurrentThreadID() const {
    if (!threadIdAvailable) {
        return {};
    }
    return std::to_string(detail::recordThreadId());
}

const char* LogTargetDefault::getLogLevelString(Log_Level recordLevel) {
    switch (recordLevel) {
    case LEVEL_TRACE:
        return "TRACE";
    case LEVEL_DEBUG:
        return "DEBUG";
    case LEVEL_INFO:
        return "INFO";
    case LEVEL_WARN:
        return "WARN";
    case LEVEL_ERROR:
        return "ERROR";
    case LEVEL_FATAL:
        return "FATAL";
    case LEVEL_NONE:
        return "NONE";
    }
    return "ALL";
}

void LogTargetDefault::WriteStream(const std::string& text) {
    std::string line;
    line.reserve(text.size() + 1);
    line += text;
    writeLine(stream, line, path);
}

} // namespace zuda
