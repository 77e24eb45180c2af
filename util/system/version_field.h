#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace nimbal::util {

// A number as one field of an os_version holds it: within the 32 bits of
// the field, a number beyond them held at the end of the range it passed,
// as atol holds a number within its long on a 32-bit system.
inline std::int32_t versionField(long long value) {
    return static_cast<std::int32_t>(std::clamp<long long>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

} // namespace nimbal::util
