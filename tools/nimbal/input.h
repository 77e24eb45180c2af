#pragma once

#include "nimbal/causes.h"

#include <string>

namespace nimbal::tool {

// The whole content of the file at `path`, or of standard input for "-", as
// raw bytes into `content`; the cause when it cannot be read.
Cause readWhole(const std::string& path, std::string& content);

// Writes all of `bytes` to standard output; the cause when it cannot.
Cause writeStandardOutput(const std::string& bytes);

} // namespace nimbal::tool
