#include <NimbalBridge/util_system_info.h>

#include "util/system/version_field.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

// The pieces between the dots, empty ones dropped.
std::vector<std::string> nonEmptyPieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (start <= text.size()) {
        const auto dot = std::min(text.find('.', start), text.size());
        if (dot > start) {
            pieces.push_back(text.substr(start, dot - start));
        }
        start = dot + 1;
    }
    return pieces;
}

// atol's reading: blanks, a sign, digits up to the first other character,
// 0 without digits.
std::int32_t leadingNumber(const std::string& piece) {
    return nimbal::util::versionField(std::strtoll(piece.c_str(), nullptr, 10));
}

} // namespace

// The interface hands over its own copy of the text.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool utilGetOSVersionFromOSVersionString(std::string text, os_version& version) {
    try {
        std::vector<std::string> pieces = nonEmptyPieces(text);
        pieces.resize(3);
        version.major = leadingNumber(pieces[0]);
        version.minor = leadingNumber(pieces[1]);
        version.bugFix = leadingNumber(pieces[2]);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
