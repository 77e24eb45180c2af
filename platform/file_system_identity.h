#pragma once

#include <sys/types.h>

namespace nimbal::platform {

// The file-system identity (fsuid and fsgid) of another user, taken on by
// the calling thread alone for as long as the holder lives. A root process
// that works in a user's folder under that user's identity has the kernel
// check every open, create and rename as it would for the user, so no name
// the user controls can make it reach what the user could not. The other
// threads, and the process's real and effective ids, are left alone. The
// previous identity comes back when the holder goes.
class FileSystemIdentity {
public:
    FileSystemIdentity(uid_t user, gid_t group);
    ~FileSystemIdentity();
    FileSystemIdentity(const FileSystemIdentity&) = delete;
    FileSystemIdentity& operator=(const FileSystemIdentity&) = delete;

    // Whether the thread now has the identity; when not, it has its old one.
    bool active() const { return userTaken_ && groupTaken_; }

private:
    uid_t previousUser_ = 0;
    gid_t previousGroup_ = 0;
    bool userTaken_ = false;
    bool groupTaken_ = false;
};

} // namespace nimbal::platform
