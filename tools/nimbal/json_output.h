#pragma once

#include <nlohmann/json.hpp>

namespace nimbal::tool {

// Prints `value` as one line of JSON on standard output; bytes that are not
// UTF-8 become U+FFFD instead of ending the program.
void printJsonLine(const nlohmann::json& value);

} // namespace nimbal::tool
