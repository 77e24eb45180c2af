#include "logging/files/files_in_folder.h"

#include "platform/base/descriptor_io.h"
#include "platform/base/pretended_answer.h"
#include "platform/base/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace zuda::detail {
namespace {

using nimbal::platform::UniqueFd;

constexpr std::size_t kCopyBlock = 4096;
constexpr std::size_t kRangeBlock = 1 << 16;
constexpr int kUniqueAttempts = 16;

// O_NONBLOCK keeps a FIFO put in the file's place from hanging the open.
UniqueFd openRegularSource(int folder, const std::string& name, int access = O_RDONLY) {
    UniqueFd in(::openat(folder, name.c_str(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat status {};
    if (in && (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        in.reset();
    }
    return in;
}

std::string randomSuffix() {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string suffix(6, 'x');
    for (char& letter : suffix) {
        letter = kLetters[random() % (sizeof kLetters - 1)];
    }
    return suffix;
}

nimbal::platform::PretendedAnswer<std::string>& pretendedSuffix() {
    static nimbal::platform::PretendedAnswer<std::string> instance;
    return instance;
}

std::string uniqueSuffix() {
    return pretendedSuffix()
        .answerOr([] { return std::optional<std::string>(randomSuffix()); })
        .value_or(std::string());
}

// Reads exactly `size` bytes at `offset`; false at an early end of file.
bool readAt(int fd, char* buffer, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        buffer += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

UniqueFd openRegularIn(int folder, const std::string& name) {
    return openRegularSource(folder, name);
}

UniqueFd openRegularForUpdateIn(int folder, const std::string& name) {
    return openRegularSource(folder, name, O_RDWR);
}

UniqueFd createUniqueIn(int folder, const std::string& prefix, std::string& name) {
    for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
        name = prefix + uniqueSuffix();
        UniqueFd out(::openat(folder, name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (out || errno != EEXIST) {
            return out;
        }
    }
    return UniqueFd(-1);
}

bool copyRange(int in, std::int64_t from, std::int64_t to, int out) {
    std::vector<char> block(kRangeBlock);
    for (std::int64_t at = from; at < to;) {
        const auto size = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kRangeBlock), to - at));
        if (!readAt(in, block.data(), size, at) ||
            !nimbal::platform::writeAll(out, block.data(), size).ok()) {
            return false;
        }
        at += static_cast<std::int64_t>(size);
    }
    return true;
}

bool sameBytes(int a, std::int64_t aFrom, int b, std::int64_t bFrom, std::int64_t size) {
    std::vector<char> left(kRangeBlock);
    std::vector<char> right(kRangeBlock);
    for (std::int64_t done = 0; done < size;) {
        const auto part = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kRangeBlock), size - done));
        if (!readAt(a, left.data(), part, aFrom + done) ||
            !readAt(b, right.data(), part, bFrom + done) ||
            std::memcmp(left.data(), right.data(), part) != 0) {
            return false;
        }
        done += static_cast<std::int64_t>(part);
    }
    return true;
}

std::vector<std::string> namesStartingWith(int folder, const std::string& prefix) {
    std::vector<std::string> names;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return names;
    }
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listing));
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

bool syncFolder(int folder) {
    const UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return listing && ::fsync(listing.get()) == 0;
}

bool linkIn(int folder, const std::string& from, const std::string& to) {
    return ::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0;
}

bool removeRegularIn(int folder, const std::string& name) {
    struct stat status {};
    return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(status.st_mode) && ::unlinkat(folder, name.c_str(), 0) == 0;
}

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
        if (*got < sizeof block) {
            return true;
        }
    }
}

bool emptyFileIn(int folder, const std::string& name) {
    const UniqueFd emptied(
        ::openat(folder, name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return emptied.valid();
}

bool renameIn(int folder, const std::string& from, const std::string& to) {
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

namespace test_seam {

void pretendUniqueSuffix(std::string suffix) {
    pretendedSuffix().pretend(std::move(suffix));
}

void stopPretendingUniqueSuffix() {
    pretendedSuffix().stop();
}

} // namespace test_seam

} // namespace zuda::detail
