#pragma once

#include "platform/sys_result.h"
#include "platform/unique_fd.h"

#include <string>

namespace nimbal::platform {

// Path resolution for a process that may be root working in a tree that
// another user controls. The path is walked one component at a time from
// "/" (or the working folder, for a relative path), each opened with O_PATH |
// O_NOFOLLOW relative to the folder before it, so nothing swapped in behind
// the walk can move it. Plain descent goes anywhere, as the kernel would let
// it: an item that root put into a user's tree stays reachable. A symbolic
// link is followed only where that is safe:
// - a link found in a folder owned by root may lead anywhere;
// - a link found in a folder owned by anyone else may lead only to something
//   owned by that same user, and every ".." the link brings must stay on that
//   user's items too.
// So a user can point their own links at their own things, but never at
// another user's or the system's. An unsafe link fails the walk with
// ENOLINK; more than 40 links with ELOOP.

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

} // namespace nimbal::platform
