#pragma once

#include "platform/base/sys_result.h"
#include "platform/base/unique_fd.h"
#include "platform/users/file_identity.h"

#include <optional>
#include <string>

namespace zuda::detail {

// A log path as its folder and the file's name in it.
struct LogPlace {
    std::string folder;
    std::string name;
};
LogPlace placeOf(const std::string& path);

// The folder a file target's log lives in, opened once. Every file
// operation of the log runs relative to `fd`, so a name on the way to the
// folder that is swapped for a link after the folder was checked cannot
// lead the log anywhere else. `path` is the folder as the target names it.
struct LogFolder {
    std::string path;
    nimbal::platform::UniqueFd fd; // O_PATH
    // The ids of the folder's owner when root works there for another user;
    // looked up once, as the folder is opened, not for every record.
    std::optional<nimbal::platform::FileIdentity::Ids> owner;
};

// Opens the folder `path`. The console user's logs folder is opened as
// getTempPath checks it: each level from the home folder down, none through
// a link. Any other folder is one the caller chose; root reaches it only
// through links that are safe for it to follow (safe_path.h).
nimbal::platform::Result<LogFolder> openLogFolder(const std::string& path);

// Root at work in a folder that another user owns takes on that owner's
// file-system identity for the calling thread while the holder lives, so
// that the kernel lets it do there only what the owner could do: a file
// the owner hard-linked or swapped into the folder is reached with the
// owner's rights, never root's. Files root creates there are the owner's,
// with the mode they always get. Anyone else, and root in root's folders,
// works as it is. False when the identity was needed and not taken.
class AsFolderOwner {
public:
    explicit AsFolderOwner(const LogFolder& folder);
    AsFolderOwner(const AsFolderOwner&) = delete;
    AsFolderOwner& operator=(const AsFolderOwner&) = delete;
    ~AsFolderOwner() = default;

    explicit operator bool() const { return usable; }

private:
    std::optional<nimbal::platform::FileIdentity> identity;
    bool usable = true;
};

} // namespace zuda::detail
