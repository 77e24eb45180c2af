#include "platform/desktop/preferences.h"
#include "platform/base/descriptor_io.h"

#include "platform/base/unique_fd.h"
#include "platform/desktop/plist_nesting.h"
#include "platform/locations/home_folder.h"

#include <NimbalBridge/system_root.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <plist/plist.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace nimbal::platform {
namespace {

// Preference files are small; anything larger is not one of ours.
constexpr off_t kMaxPreferenceFileSize = 16 * 1024 * 1024;

// libplist follows and frees nested arrays and dictionaries by recursion, one
// stack frame per level; preference files never come close to this depth.
constexpr int kMaxPreferenceNesting = 256;

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using UniquePlist = std::unique_ptr<void, PlistFree>;

std::optional<std::string> readSmallFile(const std::string& path) {
    // Without O_NONBLOCK a FIFO would block the open before the check below
    // can refuse it; O_NOCTTY keeps a terminal from becoming ours.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > kMaxPreferenceFileSize) {
        return std::nullopt;
    }
    std::string content;
    if (!readToEnd(fd.get(), content, static_cast<std::size_t>(kMaxPreferenceFileSize)).ok()) {
        return std::nullopt;
    }
    return content;
}

// XML or binary: libplist tells them apart by their first bytes.
UniquePlist parsePlist(const std::string& content) {
    plist_t root = nullptr;
    if (!content.empty() && plistNestingWithin(content, kMaxPreferenceNesting)) {
        plist_from_memory(content.data(), static_cast<uint32_t>(content.size()), &root);
    }
    return UniquePlist(root);
}

PreferenceKind kindOf(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        return PreferenceKind::String;
    case PLIST_UINT:
    case PLIST_REAL:
        return PreferenceKind::Number;
    case PLIST_BOOLEAN:
        return PreferenceKind::Boolean;
    case PLIST_ARRAY:
        return PreferenceKind::Array;
    case PLIST_DICT:
        return PreferenceKind::Dictionary;
    case PLIST_DATA:
        return PreferenceKind::Data;
    case PLIST_DATE:
        return PreferenceKind::Date;
    default:
        return PreferenceKind::Other;
    }
}

PreferenceValue valueOf(plist_t node) {
    PreferenceValue value;
    value.kind = kindOf(node);
    if (value.kind == PreferenceKind::String) {
        // The string is read with its length: libplist's copying getter
        // asserts that the length matches strlen, which a NUL inside the
        // file's text breaks. Such a string names nothing we could use.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (text == nullptr) {
            return value;
        }
        const std::string_view held(text, static_cast<std::size_t>(length));
        if (held.find('\0') != std::string_view::npos) {
            value.kind = PreferenceKind::Other;
            return value;
        }
        value.text = std::string(held);
    }
    return value;
}

std::optional<PreferenceValue> valueInFile(const std::string& path, const std::string& key) {
    const std::optional<std::string> content = readSmallFile(path);
    if (!content) {
        return std::nullopt;
    }
    return preferenceValueInContent(*content, key);
}

// The files to read for `appId`, in order.
std::vector<std::string> preferenceFiles(const std::string& appId) {
    const std::string fileName = "/Library/Preferences/" + appId + ".plist";
    std::vector<std::string> files;
    // With "/" as the home folder the user's file would be the system's own,
    // read ahead of the one under the system root.
    const std::string home = userDomainFolder(false);
    if (home != "/") {
        files.push_back(home + fileName);
    }
    files.push_back(underSystemRoot(fileName));
    return files;
}

} // namespace

std::optional<PreferenceValue> preferenceValueInContent(const std::string& content,
                                                        const std::string& key) {
    const UniquePlist root = parsePlist(content);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
        return std::nullopt;
    }
    plist_t node = plist_dict_get_item(root.get(), key.c_str());
    if (node == nullptr) {
        return std::nullopt;
    }
    return valueOf(node);
}

std::optional<PreferenceValue> appPreferenceValue(const std::string& appId,
                                                  const std::string& key) {
    if (appId.empty() || appId.find('/') != std::string::npos) {
        return std::nullopt;
    }
    for (const std::string& path : preferenceFiles(appId)) {
        if (auto value = valueInFile(path, key)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace nimbal::platform
