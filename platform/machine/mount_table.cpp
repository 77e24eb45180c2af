#include "platform/machine/mount_table.h"

#include "platform/paths/resolved_path.h"
#include "platform/paths/safe_entry.h"

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <utility>
#include <vector>

namespace nimbal::platform {
namespace {

struct MountEntry {
    dev_t device = 0;
    std::string mountPoint;
    std::string type;
    std::string superOptions;
};

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

bool readDevice(const std::string& numbers, dev_t& device) {
    unsigned int majorNumber = 0;
    unsigned int minorNumber = 0;
    char colon = 0;
    std::istringstream pair(numbers);
    if (!(pair >> majorNumber >> colon >> minorNumber) || colon != ':') {
        return false;
    }
    device = ::makedev(majorNumber, minorNumber);
    return true;
}

// The fields after the optional ones, which end with "-": type, source and
// super options.
bool readFileSystemFields(std::istringstream& fields, MountEntry& entry) {
    std::string field;
    while (fields >> field && field != "-") {
    }
    std::string source;
    if (field != "-" || !(fields >> entry.type >> source)) {
        return false;
    }
    fields >> entry.superOptions;
    entry.type = unescapeMountField(entry.type);
    entry.superOptions = unescapeMountField(entry.superOptions);
    return true;
}

// One line of mountinfo: "id parent major:minor root mount-point options
// [optional fields] - type source super-options".
std::optional<MountEntry> parseMountLine(const std::string& line) {
    std::istringstream fields(line);
    std::string id;
    std::string parent;
    std::string numbers;
    std::string root;
    std::string mountPoint;
    MountEntry entry;
    if (!(fields >> id >> parent >> numbers >> root >> mountPoint) ||
        !readDevice(numbers, entry.device) || !readFileSystemFields(fields, entry)) {
        return std::nullopt;
    }
    entry.mountPoint = unescapeMountField(mountPoint);
    return entry;
}

std::vector<MountEntry> readMountTable() {
    std::vector<MountEntry> entries;
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        if (auto entry = parseMountLine(line)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

// Whether `mountPoint` is `path` itself or one of its ancestors, compared by
// whole components.
bool containsPath(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") {
        return true;
    }
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The deepest mount point above `path`, the one mounted last when several
// are stacked on one place. Entries of the path's own device come first: a
// bind mount of the same file system elsewhere does not count for them.
// Without any (a nested btrfs subvolume has a device of its own that the
// table never lists), the deepest mount point of any device answers.
const MountEntry* closestMount(const std::vector<MountEntry>& entries, const std::string& path,
                               dev_t device, bool sameDeviceOnly) {
    const MountEntry* best = nullptr;
    for (const MountEntry& entry : entries) {
        if ((sameDeviceOnly && entry.device != device) || !containsPath(entry.mountPoint, path)) {
            continue;
        }
        if (best == nullptr || entry.mountPoint.size() >= best->mountPoint.size()) {
            best = &entry;
        }
    }
    return best;
}

// The type of the file system holding `path` as the mount table would name
// it, from the magic number that statfs gives; "" for one not listed here.
// ext2, ext3 and ext4 share a number and answer "ext4".
std::string fileSystemTypeOf(const std::string& path) {
    struct statfs facts {};
    if (::statfs(path.c_str(), &facts) != 0) {
        return {};
    }
    static const std::pair<unsigned long, const char*> kTypes[] = {
        {0xEF53UL, "ext4"},         {0x58465342UL, "xfs"},   {0x9123683EUL, "btrfs"},
        {0x794C7630UL, "overlay"},  {0x01021994UL, "tmpfs"}, {0xF2F52010UL, "f2fs"},
        {0x2FC12FC1UL, "zfs"},      {0x3153464AUL, "jfs"},   {0x52654973UL, "reiserfs"},
        {0x6969UL, "nfs"},          {0xFF534D42UL, "cifs"},  {0x65735546UL, "fuse"},
        {0x4D44UL, "vfat"},         {0x2011BAB0UL, "exfat"}, {0x5346544EUL, "ntfs3"},
        {0x73717368UL, "squashfs"}, {0x9660UL, "iso9660"},
    };
    const auto magic = static_cast<unsigned long>(facts.f_type) & 0xFFFFFFFFUL;
    for (const auto& [number, name] : kTypes) {
        if (number == magic) {
            return name;
        }
    }
    return {};
}

// The volume of the process's root when the table lists no mount point above
// the path. The table lists every mount that the process can reach, so such a
// path lies on the file system that holds the root itself, which a chroot
// does not list: that file system's mount point lies outside the root. It
// answers with the device of the path (that of the root, or of a nested
// subvolume on it) and the type that statfs tells; the table gives no options.
MountedVolume rootVolume(std::string resolved, dev_t device) {
    std::string type = fileSystemTypeOf(resolved);
    return MountedVolume{"/", std::move(resolved), device, std::move(type), ""};
}

} // namespace

std::string unescapeMountField(const std::string& field) {
    std::string text;
    text.reserve(field.size());
    for (std::string::size_type i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) &&
            isOctalDigit(field[i + 2]) && isOctalDigit(field[i + 3])) {
            text.push_back(static_cast<char>(((field[i + 1] - '0') << 6) |
                                             ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            text.push_back(field[i]);
        }
    }
    return text;
}

Result<MountedVolume> volumeOfPath(const std::string& path) {
    const Result<struct stat> found = itemStatus(path);
    if (!found) {
        return found.status();
    }
    const struct stat& status = *found;
    Result<std::string> resolved = resolvedPath(path);
    if (!resolved) {
        return resolved.status();
    }
    const std::vector<MountEntry> entries = readMountTable();
    const MountEntry* mount = closestMount(entries, *resolved, status.st_dev, true);
    if (mount == nullptr) {
        mount = closestMount(entries, *resolved, status.st_dev, false);
    }
    if (mount == nullptr) {
        return rootVolume(std::move(*resolved), status.st_dev);
    }
    return MountedVolume{mount->mountPoint, std::move(*resolved), status.st_dev, mount->type,
                         mount->superOptions};
}

} // namespace nimbal::platform
