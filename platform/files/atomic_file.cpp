#include "platform/files/atomic_file.h"
#include "platform/base/descriptor_io.h"

#include "platform/base/unique_fd.h"
#include "platform/paths/path_parts.h"
#include "platform/paths/safe_path.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace nimbal::platform {
namespace {

constexpr int kNameAttempts = 16;

// ".nimbal-" and 16 random hexadecimal digits: short enough for any name
// limit, and a name no other process can guess to plant a link under.
bool randomTemporaryName(std::string& name) {
    unsigned char bytes[8];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    name = ".nimbal-";
    for (const unsigned char byte : bytes) {
        name += kDigits[byte >> 4];
        name += kDigits[byte & 0x0f];
    }
    return true;
}

UniqueFd createTemporaryFile(int folderFd, std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        if (!randomTemporaryName(name)) {
            break;
        }
        UniqueFd file(::openat(folderFd, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file || errno != EEXIST) {
            return file;
        }
    }
    return UniqueFd();
}

// Read access lets the folder be synced after the rename; a folder that may
// be written and searched but not listed still takes the file without it.
UniqueFd openForSync(int folder) {
    return UniqueFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool fillAndClose(UniqueFd file, const void* data, std::size_t size) {
    const bool stored =
        writeAll(file.get(), static_cast<const char*>(data), size).ok() && ::fsync(file.get()) == 0;
    // close reports late write errors of some file systems; the descriptor is
    // gone whatever it answers.
    const bool closed = ::close(file.release()) == 0;
    return stored && closed;
}

} // namespace

bool replaceFileAtomically(const std::string& path, const void* data, std::size_t size) {
    // A path that ends in a slash names a folder, never a file to write.
    if (path.empty() || path.back() == '/' || (data == nullptr && size > 0)) {
        return false;
    }
    // "a/." would name a itself.
    if (const std::string last = posixBaseName(path); last == "." || last == "..") {
        return false;
    }
    // The folder is reached by the safe walk (safe_path.h): root writing in
    // a user's folder must not be led by a link swapped in on the way.
    const Result<ParentAndName> at = resolveParent(path);
    if (!at) {
        return false;
    }
    const int folder = at->folder.get();
    const std::string& name = at->name;
    std::string temporaryName;
    UniqueFd file = createTemporaryFile(folder, temporaryName);
    if (!file) {
        return false;
    }
    if (!fillAndClose(std::move(file), data, size) ||
        ::renameat(folder, temporaryName.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, temporaryName.c_str(), 0);
        return false;
    }
    // The rename itself reaches the disk with the folder; the file is in place
    // either way, so this cannot change the answer.
    if (const UniqueFd synced = openForSync(folder)) {
        (void)::fsync(synced.get());
    }
    return true;
}

} // namespace nimbal::platform
