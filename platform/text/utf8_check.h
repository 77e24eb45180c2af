#pragma once

#include <string_view>

namespace nimbal::platform {

// True when every byte of `text` belongs to a well-formed UTF-8 sequence.
bool isValidUtf8(std::string_view text);

} // namespace nimbal::platform
