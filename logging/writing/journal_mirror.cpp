#include "logging/writing/journal_mirror.h"

#include "logging/files/target_folder.h"
#include "platform/ipc/journal_socket.h"
#include "platform/machine/machine_settings.h"
#include "platform/users/user_names.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace zuda::detail {
namespace {

constexpr const char* kMachineSettingsFile = "/etc/nimbal/log.conf";
constexpr const char* kSwitchVariable = "NIMBAL_LOG_JOURNAL";
constexpr std::string_view kSwitchKey = "Journal";
constexpr std::size_t kSettingsLimit = 64 * 1024;

enum Decision : int { kUndecided, kOn, kOff };
std::atomic<int> decision{kUndecided};

struct SettingsFile {
    std::mutex mutex;
    std::string path = kMachineSettingsFile;
};

SettingsFile& settingsFile() {
    static SettingsFile file;
    return file;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The boolean words of systemd's own settings files.
std::optional<bool> switchOfWord(std::string_view word) {
    for (const char* on : {"1", "yes", "true", "on"}) {
        if (word == on) {
            return true;
        }
    }
    for (const char* off : {"0", "no", "false", "off"}) {
        if (word == off) {
            return false;
        }
    }
    return std::nullopt;
}

std::optional<bool> switchOfEnvironment() {
    const char* value = ::secure_getenv(kSwitchVariable);
    if (value == nullptr) {
        return std::nullopt;
    }
    return switchOfWord(trimmed(value));
}

// "Journal=yes" on a line of its own; '#' and ';' begin comments and
// section headers are allowed, as in the journal's own settings files. The
// last setting wins.
std::optional<bool> switchOfSettings(std::string_view text) {
    std::optional<bool> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || line.front() == ';' ||
            equals == std::string_view::npos || trimmed(line.substr(0, equals)) != kSwitchKey) {
            continue;
        }
        if (const auto word = switchOfWord(trimmed(line.substr(equals + 1)))) {
            found = word;
        }
    }
    return found;
}

std::optional<bool> switchOfMachine() {
    std::string path;
    {
        SettingsFile& file = settingsFile();
        const std::lock_guard<std::mutex> guard(file.mutex);
        path = file.path;
    }
    const auto text = nimbal::platform::readMachineSettings(path, kSettingsLimit);
    if (!text) {
        if (text.error() != ENOENT) {
            std::fprintf(stderr, "nimbal: log: settings ignored: %s\n",
                         text.status().describe().c_str());
        }
        return std::nullopt;
    }
    return switchOfSettings(*text);
}

bool decideSwitch() {
    const std::optional<bool> environment = switchOfEnvironment();
    return environment ? *environment : switchOfMachine().value_or(false);
}

// journalctl's priorities: FATAL is critical, DEBUG and TRACE are debug.
const char* priorityOf(Log_Level level) {
    if (level >= LEVEL_FATAL) {
        return "2";
    }
    if (level >= LEVEL_ERROR) {
        return "3";
    }
    if (level >= LEVEL_WARN) {
        return "4";
    }
    if (level >= LEVEL_INFO) {
        return "6";
    }
    return "7";
}

// The owner of the folder that holds the log, by name: whose log the record
// went to. Looked up again only when the log moves to another folder.
class LogOwner {
public:
    const std::string& of(const std::string& logPath) {
        if (logPath != logPath_) {
            struct stat status {};
            const std::string folder = placeOf(logPath).folder;
            owner_.clear();
            if (::stat(folder.c_str(), &status) == 0) {
                owner_ = nimbal::platform::userNameOf(status.st_uid)
                             .value_or(std::to_string(status.st_uid));
            }
            logPath_ = logPath;
        }
        return owner_;
    }

private:
    std::string logPath_;
    std::string owner_;
};

void noteNotMirrored(const nimbal::platform::Status& failure) {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fprintf(stderr, "nimbal: log: records not mirrored to the journal: %s\n",
                     failure.describe().c_str());
    }
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

} // namespace

bool mirroringToJournal() {
    int now = decision.load(std::memory_order_acquire);
    if (now == kUndecided) {
        const int decided = decideSwitch() ? kOn : kOff;
        // Two first records may both decide; they decide alike.
        decision.compare_exchange_strong(now, decided, std::memory_order_acq_rel);
        now = decision.load(std::memory_order_acquire);
    }
    return now == kOn;
}

void mirrorToJournal(const MirroredRecord& record) {
    static constexpr std::array<const char*, 6> kFieldNames = {
        "NIMBAL_SESSION",   "NIMBAL_DOMAIN",   "NIMBAL_SUB_DOMAIN",
        "NIMBAL_COMPONENT", "NIMBAL_CONTEXT1", "NIMBAL_CONTEXT2"};
    // Records reach the target in turns, but a host may keep several logs.
    static std::mutex ownerMutex;
    static LogOwner logOwner;
    const std::lock_guard<std::mutex> guard(ownerMutex);
    const std::string& owner = logOwner.of(record.logPath);
    const std::string threadId = std::to_string(record.threadId);
    const char* domain = orEmpty(record.fields[1]);
    std::array<nimbal::platform::JournalField, 16> fields;
    std::size_t count = 0;
    const auto add = [&](std::string_view name, std::string_view value) {
        fields[count++] = {name, value};
    };
    add("MESSAGE", record.message);
    add("PRIORITY", priorityOf(record.level));
    if (domain[0] != '\0') {
        add("SYSLOG_IDENTIFIER", domain);
    }
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
        if (record.fields[i] != nullptr && record.fields[i][0] != '\0') {
            add(kFieldNames[i], record.fields[i]);
        }
    }
    add("NIMBAL_THREAD", threadId);
    add("NIMBAL_LOG_FILE", record.logPath);
    if (!owner.empty()) {
        add("NIMBAL_CONSOLE_USER", owner);
    }
    if (const auto sent = nimbal::platform::sendJournalEntry(fields.data(), count); !sent.ok()) {
        noteNotMirrored(sent);
    }
}

namespace test_seam {
void useJournalSettingsFile(const std::string& path) {
    SettingsFile& file = settingsFile();
    const std::lock_guard<std::mutex> guard(file.mutex);
    file.path = path.empty() ? kMachineSettingsFile : path;
    decision.store(kUndecided, std::memory_order_release);
}
} // namespace test_seam

} // namespace zuda::detail
