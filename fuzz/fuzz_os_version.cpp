// Reads arbitrary text as a version and checks the result against a
// second, plainly written reading: split at the dots, keep the first three
// non-empty pieces, and read each as an optional sign and digits after
// blanks, held within 32 bits. The sanitizers watch the parser meanwhile.
#include <NimbalBridge/util_system_info.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::int32_t expectedNumber(const std::string& piece) {
    // A NUL ends the text that atol sees; it is neither blank, sign nor digit.
    std::size_t at = 0;
    while (at < piece.size() && isBlank(piece[at])) {
        ++at;
    }
    bool negative = false;
    if (at < piece.size() && (piece[at] == '+' || piece[at] == '-')) {
        negative = piece[at] == '-';
        ++at;
    }
    long long value = 0;
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    for (; at < piece.size() && std::isdigit(static_cast<unsigned char>(piece[at])) != 0; ++at) {
        value = value * 10 + (piece[at] - '0');
        if (value > limit) {
            value = limit;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::vector<std::string> expectedPieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char c : text) {
        if (c != '.') {
            piece += c;
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) {
        pieces.push_back(piece);
    }
    pieces.resize(3);
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    os_version version{-7, -7, -7};
    if (!utilGetOSVersionFromOSVersionString(text, version)) {
        std::abort();
    }
    const std::vector<std::string> pieces = expectedPieces(text);
    if (version.major != expectedNumber(pieces[0]) || version.minor != expectedNumber(pieces[1]) ||
        version.bugFix != expectedNumber(pieces[2])) {
        std::abort();
    }
    os_version same = version;
    if (utilCompareOSVersion(version, same) != 0) {
        std::abort();
    }
    return 0;
}
