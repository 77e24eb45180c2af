/*
 * Joins prefix and name, checking the prefix first because building a std::string from null is
 * undefined behaviour.
 */
#include "bridge/message_type_name.h"

#include <stdexcept>

namespace nimbal::bridge {

std::string messageTypeName(const char* prefix, const char* name) {
    if (prefix == nullptr) {
        throw std::runtime_error("bus library without a type prefix");
    }
    return std::string(prefix) + name;
}

} // namespace nimbal::bridge
