#include "logging/writing/message_cut.h"

#include "platform/text/utf8_check.h"

namespace zuda::detail {
namespace {

constexpr int kLongestCharacter = 4;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// The length of the character that `lead` begins, 0 for a byte that begins
// none.
std::size_t characterLength(unsigned char lead) {
    if (lead < 0x80U) {
        return 1;
    }
    if ((lead & 0xE0U) == 0xC0U) {
        return 2;
    }
    if ((lead & 0xF0U) == 0xE0U) {
        return 3;
    }
    if ((lead & 0xF8U) == 0xF0U) {
        return 4;
    }
    return 0;
}

} // namespace

std::size_t messageCut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    // The start of the character in which the cut falls, if it falls in one.
    std::size_t start = limit;
    for (int back = 1; back < kLongestCharacter && start > 0 &&
                       isContinuation(static_cast<unsigned char>(text[start]));
         ++back) {
        --start;
    }
    if (start == limit || isContinuation(static_cast<unsigned char>(text[start]))) {
        return limit;
    }
    const std::size_t length = characterLength(static_cast<unsigned char>(text[start]));
    if (length == 0 || start + length <= limit || start + length > text.size()) {
        return limit;
    }
    const bool utf8 = nimbal::platform::isValidUtf8(text.substr(0, start)) &&
                      nimbal::platform::isValidUtf8(text.substr(start, length));
    return utf8 ? start : limit;
}

} // namespace zuda::detail
