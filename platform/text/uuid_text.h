#pragma once

#include <string>

namespace nimbal::platform {

// A newly generated random (version 4) UUID in its canonical text form:
// 36 characters, hexadecimal groups 8-4-4-4-12, upper case.
std::string newUuidText();

} // namespace nimbal::platform
