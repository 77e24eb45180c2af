#pragma once

#include <string>

namespace nimbal::util {

// Whether anything is at `path` once a final link is followed; a folder
// counts, so an application bundle passes.
bool somethingExistsAt(const std::string& path);

} // namespace nimbal::util
