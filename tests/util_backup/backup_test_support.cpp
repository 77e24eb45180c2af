/*
 * Gives the backup tests their view of the process log, a temporary mount, and small helpers for
 * folders and links. A LogWatch remembers how many lines the log held when it was made and reads
 * the file anew for each question, so it sees what was logged up to then. Its line checks accept
 * only lines with the utilities' field.
 */
#include "util_backup/backup_test_support.h"

#include "support/files.h"

#include <NimbalBridge/logger.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr const char* kUtilitiesField = " | Native-Utils | ";
constexpr const char* kSeparator = " | ";

std::string logPath() {
    // The level is set on the first call only; later watches just ask for the path.
    static const bool enabled = [] {
        Logger::getInstance()->setLogLevel(LOG_VERBOSITY_TRACE, "util_tests", nullptr);
        return true;
    }();
    (void)enabled;
    return Logger::getInstance()->getLogFilePath();
}

// The message is the last field of a line.
bool lineMatches(const std::string& line, const std::string& level, const std::string& message,
                 bool whole) {
    if (line.find("[" + level + "]") == std::string::npos ||
        line.find(kUtilitiesField) == std::string::npos) {
        return false;
    }
    // The separator before the message ties it to the start of a field: `Foo` does not match ` | a
    // Foo`. For a whole match the last such place must also reach the line's end.
    const std::string needle = kSeparator + message;
    const std::size_t at = line.rfind(needle);
    if (whole) {
        return at != std::string::npos && at + needle.size() == line.size();
    }
    return line.find(needle) != std::string::npos;
}

} // namespace

// path_ is declared before skipped_ and so is set first; logPath turns the log on before the lines
// are counted.
LogWatch::LogWatch() : path_(logPath()), skipped_(readLines(path_).size()) {}

std::vector<std::string> LogWatch::newLines() const {
    std::vector<std::string> lines = readLines(path_);
    // The min keeps the range valid should the file now be shorter than it was.
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(skipped_, lines.size())));
    return lines;
}

bool LogWatch::has(const std::string& level, const std::string& message) const {
    const auto lines = newLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return lineMatches(line, level, message, true);
    });
}

bool LogWatch::hasStartingWith(const std::string& level, const std::string& start) const {
    const auto lines = newLines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return lineMatches(line, level, start, false);
    });
}

std::string LogWatch::newText() const {
    std::string text;
    for (const std::string& line : newLines()) {
        text += line + "\n";
    }
    return text;
}

ScratchMount::ScratchMount(const std::string& folder) : folder_(folder) {
    makeFolders(folder);
    if (::mount("nimbal-scratch", folder.c_str(), "tmpfs", 0, "size=4m") == 0) {
        mounted_ = true;
    } else {
        error_ = std::strerror(errno);
    }
}

ScratchMount::~ScratchMount() {
    // MNT_DETACH takes the mount out of the tree at once, even if something still has it open.
    if (mounted_) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

bool ScratchMount::makeReadOnly() {
    return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The iterator gives no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

bool isSymlink(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

std::string linkText(const std::string& path) {
    // With an error code nothing is thrown for a path that is no link; the text is then empty.
    std::error_code error;
    return std::filesystem::read_symlink(path, error).string();
}

} // namespace nimbal::test
