#pragma once

#include <string>

namespace nimbal::platform {

// Unicode Normalization Form C of NUL-terminated UTF-8 text. False, and `out`
// untouched, when the text is not valid UTF-8.
bool composeNfc(const char* utf8, std::string& out);

} // namespace nimbal::platform
