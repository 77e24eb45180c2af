#include "util/backup/candidates.h"

#include <NimbalBridge/util_strings.h>

#include "platform/files/folder_entries.h"

#include <climits>
#include <cstdlib>
#include <string_view>

namespace nimbal::util {
namespace {

// With the prefix "a-", "a-3" passes, "x/a-3" fails at its start and "a-3/f" fails for its slash.
bool isOwnBackup(std::string_view relativePath, std::string_view prefix) {
    return relativePath.compare(0, prefix.size(), prefix) == 0 &&
           relativePath.find('/') == std::string_view::npos;
}

std::string joinedWithParent(const std::string& parent, std::string_view relativePath) {
    std::string path;
    path.reserve(parent.size() + 2 + relativePath.size());
    path += parent;
    path += kBackupSeparator;
    path += relativePath;
    return path;
}

} // namespace

int backupIndexOf(const std::string& candidate) {
    // The last marker counts. strtol stops at the first character that is not part of the number,
    // so "7/f" after it gives 7, and text without digits gives 0.
    const std::size_t marker = candidate.rfind(kBackupMarker);
    if (marker == std::string::npos) {
        return 0;
    }
    const char* text = candidate.c_str() + marker + std::char_traits<char>::length(kBackupMarker);
    const long value = std::strtol(text, nullptr, 10);
    // Where long is wider than int, a plain cast could turn a huge number into a small or negative
    // one, so it is clamped.
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

BackupScan scanForBackups(int parentFolder, const std::string& parent, const std::string& prefix) {
    BackupScan scan;
    nimbal::platform::walkFolderEntriesAt(
        parentFolder, [&](const nimbal::platform::FolderEntry& entry) {
            const std::string_view relative = entry.relativePath();
            // The name test comes first: the status of an entry is asked only
            // when its path holds the prefix.
            if (relative.find(prefix) == std::string_view::npos || !entry.existsFollowingLinks()) {
                return;
            }
            std::string candidate = joinedWithParent(parent, relative);
            const int index = backupIndexOf(candidate);
            // Nested entries holding the prefix raise the index too, though only direct children
            // are listed as own backups.
            if (index > scan.highestIndex) {
                scan.highestIndex = index;
            }
            if (isOwnBackup(relative, prefix)) {
                scan.ownBackups.push_back(std::move(candidate));
            }
        });
    return scan;
}

std::string backupPathFor(const std::string& parent, const std::string& prefix, int number) {
    std::string numberText;
    utilGetNativeStringFromInt(number, numberText);
    return parent + kBackupSeparator + prefix + numberText;
}

} // namespace nimbal::util
