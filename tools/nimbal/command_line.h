#pragma once

#include <optional>
#include <string>

namespace nimbal::tool {

// Whole-text decimal parse; nothing for anything else.
std::optional<long> parseNumber(const std::string& text);

} // namespace nimbal::tool
