#pragma once

#include <string>

// Whether something is at a path, with or without following a final
// symbolic link; where the difference matters, the name says which. The path
// is walked as root may walk it (safe_path.h): what lies only behind a link
// that may not be followed counts as missing.
namespace nimbal::platform {

// Whether anything is at `path` itself: a final link is not followed, so a
// dangling link counts.
bool somethingAt(const std::string& path);

// Whether anything is at `path` once a final link is followed; a folder
// counts, so an application bundle passes.
bool somethingExistsAt(const std::string& path);

enum class PathKind { Missing, File, Folder };

// What the path names once a final link is followed; anything that is not
// a folder counts as a file.
PathKind kindFollowingLinks(const std::string& path);

} // namespace nimbal::platform
