#pragma once

#include <string>

namespace nimbal::bridge {

// A bus library's TYPE_PREFIX followed by one of our type names. Throws
// std::runtime_error when the library left its prefix null, so the handlers
// treat that like any other failure of the library.
std::string messageTypeName(const char* prefix, const char* name);

} // namespace nimbal::bridge
