/*
 * Finds a display name for a mounted volume by taking the device number that stat reports for the
 * mount point and searching a folder of links for one that leads to the block device with that
 * number. The link's name, unescaped, is the label; without a match the mount point's last
 * component is used. Tests can swap the folder through an override guarded by a mutex.
 */
#include "platform/machine/volume_label.h"

#include "platform/base/unique_fd.h"
#include "platform/files/folder_listing.h"
#include "platform/paths/path_parts.h"

#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace nimbal::platform {
namespace {

constexpr const char* kLabelFolder = "/dev/disk/by-label";

struct LabelFolderSeam {
    std::mutex mutex;
    std::string folder;
};

LabelFolderSeam& seam() {
    static LabelFolderSeam instance;
    return instance;
}

// Returns a copy made under the lock, so the caller can go on using the path after another thread
// has changed the override.
std::string labelFolder() {
    auto& s = seam();
    const std::lock_guard<std::mutex> guard(s.mutex);
    return s.folder.empty() ? std::string(kLabelFolder) : s.folder;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The label whose link leads to the block device `device`. udev names each
// link after the label, so the link's name is the answer.
std::optional<std::string> labelOfDevice(dev_t device) {
    const UniqueFd folder(::open(labelFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    (void)folderEntryNames(folder.get(), names);
    for (const std::string& name : names) {
        struct stat target {};
        // Flag 0 makes fstatat follow the link to the device node. The node's st_rdev is the
        // device it stands for; its st_dev would only name the file system holding the node.
        // Entries whose lookup fails are passed over.
        if (::fstatat(folder.get(), name.c_str(), &target, 0) == 0 && S_ISBLK(target.st_mode) &&
            target.st_rdev == device) {
            return unescapeUdevName(name);
        }
    }
    return std::nullopt;
}

} // namespace

std::string unescapeUdevName(const std::string& name) {
    std::string text;
    text.reserve(name.size());
    for (std::string::size_type i = 0; i < name.size(); ++i) {
        // The bound keeps both hex digits inside the string, so a cut-off "\x2" at the end is
        // copied as it stands.
        const bool escape = name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
                            hexValue(name[i + 2]) >= 0 && hexValue(name[i + 3]) >= 0;
        if (escape) {
            // "\x20" gives 2 * 16 + 0 = 32, a space. A decoded byte is not scanned again, so
            // "\x5cx20" gives the text "\x20".
            text.push_back(static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3])));
            i += 3;
        } else {
            text.push_back(name[i]);
        }
    }
    return text;
}

std::optional<std::string> volumeDisplayName(const std::string& mountPoint) {
    struct stat status {};
    if (::stat(mountPoint.c_str(), &status) != 0) {
        return std::nullopt;
    }
    if (auto label = labelOfDevice(status.st_dev)) {
        return label;
    }
    return posixBaseName(mountPoint);
}

namespace test_seam {

void useDiskLabelFolder(const std::string& folder) {
    auto& s = seam();
    const std::lock_guard<std::mutex> guard(s.mutex);
    s.folder = folder;
}

void stopUsingDiskLabelFolder() {
    // An empty folder is what labelFolder() takes as no override.
    useDiskLabelFolder({});
}

} // namespace test_seam
} // namespace nimbal::platform
