#pragma once

#include <functional>
#include <string>

namespace nimbal::platform {

// Walks the tree at `root` (the root included) without following symbolic
// links and without entering another mounted volume below it, and calls
// `visit` with the path of every entry, each folder a second time after its
// contents. False when the walk cannot be started.
bool walkTreeOnOneDevice(const std::string& root,
                         const std::function<void(const char* path)>& visit);

// Sets owner and group of the item at `path` itself: a symbolic link gets
// them, not what it points to. 0, or the error number.
int changeItemOwner(const char* path, unsigned int user, unsigned int group);

} // namespace nimbal::platform
