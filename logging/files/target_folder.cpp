#include "logging/files/target_folder.h"

#include "logging/files/user_logs_folder.h"
#include "platform/paths/path_names.h"
#include "platform/paths/safe_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda::detail {
namespace {

using nimbal::platform::Result;
using nimbal::platform::UniqueFd;

// A non-root process reaches only what the kernel lets it, so its links are
// followed as they always were.
Result<UniqueFd> reachFolder(const std::string& path) {
    if (::geteuid() == 0) {
        return nimbal::platform::resolveItem(path);
    }
    UniqueFd folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        return nimbal::platform::lastError(path);
    }
    return folder;
}

Result<UniqueFd> openChosenFolder(const std::string& path) {
    Result<UniqueFd> folder = reachFolder(path);
    struct stat status {};
    if (folder && (::fstat(folder->get(), &status) != 0 || !S_ISDIR(status.st_mode))) {
        return nimbal::platform::Status{ENOTDIR, path};
    }
    return folder;
}

bool worksForAnotherUser(const struct stat& folder) {
    return ::geteuid() == 0 && folder.st_uid != 0;
}

} // namespace

LogPlace placeOf(const std::string& path) {
    const std::string folder = nimbal::platform::deletingLastPathComponent(path);
    return {folder.empty() ? "." : folder, nimbal::platform::lastPathComponent(path)};
}

Result<LogFolder> openLogFolder(const std::string& path) {
    std::string logs;
    Result<UniqueFd> folder = openLogsFolder(logs);
    if (!folder || logs != path) {
        folder = openChosenFolder(path);
    }
    if (!folder) {
        return folder.status();
    }
    struct stat status {};
    if (::fstat(folder->get(), &status) != 0) {
        return nimbal::platform::lastError(path);
    }
    LogFolder opened{path, std::move(*folder), std::nullopt};
    if (worksForAnotherUser(status)) {
        opened.owner = nimbal::platform::FileIdentity::accountIds(status.st_uid);
    }
    return opened;
}

AsFolderOwner::AsFolderOwner(const LogFolder& folder) {
    if (folder.owner) {
        identity.emplace(*folder.owner);
        usable = identity->active();
    }
}

} // namespace zuda::detail
