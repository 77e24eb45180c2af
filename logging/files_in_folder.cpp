#include "logging/files_in_folder.h"

#include "platform/descriptor_io.h"
#include "platform/unique_fd.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda::detail {
namespace {

using nimbal::platform::UniqueFd;

constexpr std::size_t kCopyBlock = 4096;

// O_NONBLOCK keeps a FIFO put in the file's place from hanging the open.
UniqueFd openRegularSource(int folder, const std::string& name) {
    UniqueFd in(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    // The type is checked on the open descriptor, not on the name, so the file that passed the
    // check is the one later read, even if the name is replaced meanwhile.
    if (in && (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        in.reset();
    }
    return in;
}

} // namespace

bool sizeOfItemIn(int folder, const std::string& name, std::int64_t& size) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    size = static_cast<std::int64_t>(status.st_size);
    return true;
}

bool somethingIn(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool copyToNewFileIn(int folder, const std::string& source, const std::string& copy) {
    const UniqueFd in = openRegularSource(folder, source);
    if (!in) {
        return false;
    }
    const UniqueFd out(
        ::openat(folder, copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    return out && copyBlocks(in.get(), out.get());
}

bool copyBlocks(int in, int out) {
    // A copy that lost blocks is a failed copy: the log is emptied only
    // after its segment holds all of it, so a full disk costs no records.
    char block[kCopyBlock];
    for (;;) {
        const nimbal::platform::Result<std::size_t> got =
            nimbal::platform::readRetrying(in, block, sizeof block);
        if (!got) {
            return false;
        }
        if (*got > 0 && !nimbal::platform::writeAll(out, block, *got).ok()) {
            return false;
        }
        // A block that is not full marks the end: 10,000 bytes come as 4,096, 4,096 and 1,808. A
        // length that is an exact multiple of 4,096 takes one more read, which returns zero.
        if (*got < sizeof block) {
            return true;
        }
    }
}

bool emptyFileIn(int folder, const std::string& name) {
    // O_TRUNC empties the file during the open itself, so nothing is written afterwards. Without
    // O_CREAT a missing file is a failure and is not made.
    const UniqueFd emptied(
        ::openat(folder, name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return emptied.valid();
}

bool renameIn(int folder, const std::string& from, const std::string& to) {
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

} // namespace zuda::detail
