#pragma once

#include "platform/base/sys_result.h"
#include "platform/users/identity_lock.h"

#include <sys/types.h>
#include <vector>

namespace nimbal::platform {

// The file-system identity of another user, taken on by the calling thread
// alone for as long as the holder lives: that user's fsuid, the primary group
// of their account as fsgid and the groups of their account as supplementary
// groups. A root process working in a user's folder, or reading on a user's
// behalf, then has the kernel grant every open, create and rename exactly as
// it would for that user, so no name the user controls can make it reach what
// the user could not. The other threads keep their identity: the groups are
// set with the system call itself, because the C library's setgroups changes
// every thread of the process. A user without an account entry gets the
// overflow group and no other. Needs CAP_SETUID and CAP_SETGID (root).
//
// A seteuid of any thread resets the fsuid of every thread to the new euid;
// so for as long as the holder lives no thread of the process switches its
// effective user (the console-user lookup waits, identity_lock.h), and the
// identity is read and changed only outside such a switch.
class FileIdentity {
public:
    struct Ids;

    explicit FileIdentity(uid_t user);
    // The same with the account's ids looked up before, by accountIds: a
    // caller that switches often looks them up once.
    explicit FileIdentity(const Ids& account);
    // Gives the caller's identity back. Nothing aborts when that fails: the
    // groups go back first and the user last, so a thread that could not
    // have them back is left with the other user's rights, never more than
    // its own, and what it does next is refused as that user's would be.
    ~FileIdentity();
    FileIdentity(const FileIdentity&) = delete;
    FileIdentity& operator=(const FileIdentity&) = delete;

    // Whether the thread now has the identity; when not, it has its own
    // (see the destructor for the one exception) and status() says why.
    bool active() const { return active_; }
    // Why the identity could not be taken: the errno of the step that
    // failed (EPERM without root's rights, as within the thread's own
    // effective-uid switch), with the step in words for a failure line.
    const Status& status() const { return status_; }

    // The ids a thread works with on the file system.
    struct Ids {
        uid_t user = 0;
        gid_t group = 0;
        std::vector<gid_t> groups;
    };

    // The ids of `user`'s account: its primary group and all its groups.
    static Ids accountIds(uid_t user);

private:
    SteadyIdentityHold steady_;
    Ids previous_;
    bool active_ = false;
    Status status_;
};

} // namespace nimbal::platform
