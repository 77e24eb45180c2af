#pragma once

#include "platform/base/sys_result.h"
#include "platform/base/unique_fd.h"

#include <string>

namespace nimbal::platform {

// Path resolution for a process that may be root working in a tree that
// another user controls. The path is walked one component at a time from
// "/" (or the working folder, for a relative path), each opened with O_PATH |
// O_NOFOLLOW relative to the folder before it, so nothing swapped in behind
// the walk can move it. Plain descent goes anywhere, as the kernel would let
// it: an item that root put into a user's tree stays reachable. A ".." goes
// back to the folder the walk came down from and nowhere else: a folder on
// the way that is moved meanwhile fails the walk. A symbolic link is followed
// only where that is safe (the effective user and root count as trusted,
// every other user as untrusted):
// - a link found in a folder that others may write (sticky, as /tmp, or
//   writable by its group or by everyone) only when the link's owner is the
//   effective user or the folder's owner (the kernel's fs.protected_symlinks
//   rule);
// - a link owned by an untrusted user, or found in a folder of one, may lead
//   only to that user's items, and every ".." the link brings must stay on
//   that user's items too (the transition rule of systemd's chase() with
//   CHASE_SAFE); a link of one untrusted user in the folder of another leads
//   nowhere;
// - a link of root's or of the effective user's in a folder of either may
//   lead anywhere.
// So a user can point their own links at their own things, but never turn
// root (or another user) against another user's or the system's items, while
// the user's own process follows the user's links as the kernel would. An
// unsafe link, or a folder moved under a "..", fails the walk with ENOLINK;
// more than 40 links with ELOOP.

// The folder holding the last component of `path`, and that component. The
// last component itself is not looked at, so it may be missing, or a link
// that the caller acts on as a link. "." components count for nothing, so
// "a/b/." names b in a; "/" and paths ending in ".." have no such pair
// (EINVAL).
struct ParentAndName {
    UniqueFd folder; // O_PATH, usable as the folder of the *at() calls
    std::string name;
};
Result<ParentAndName> resolveParent(const std::string& path);

// The item `path` names, a final link followed under the same rule; an
// O_PATH descriptor.
Result<UniqueFd> resolveItem(const std::string& path);

// Whether ENOLINK says a walk met an unsafe link; for messages.
bool isUnsafeLink(const Status& status);

namespace test_seam {
// Calls `hook` with the path being walked as each walk starts (`next`
// empty) and before each component is opened (`next` that component), so
// that a test can change the tree at that moment. Null turns it off. Not
// exported.
using WalkHook = void (*)(const std::string& path, const std::string& next);
void duringWalks(WalkHook hook);
} // namespace test_seam

} // namespace nimbal::platform
