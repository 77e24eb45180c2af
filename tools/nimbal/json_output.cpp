/*
 * Prints a JSON value in compact form and flushes it, so that a reader on a pipe gets the line at
 * once.
 */
#include "nimbal/json_output.h"

#include <cstdio>

namespace nimbal::tool {

void printJsonLine(const nlohmann::json& value) {
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

} // namespace nimbal::tool
