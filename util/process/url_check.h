#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

// What the opener takes for an absolute URL, shared by utilOpenURL and the
// tool, which says why a text is refused: a scheme (a letter, then letters,
// digits, "+", "-" or "."), a colon and something after it, all of it URL
// characters (the unreserved and reserved characters of RFC 3986), "%" only
// as the start of "%XX". ASCII only, whatever the locale says a letter is.
// Text that starts with a letter can never be taken by the opener for an
// option.
namespace nimbal::util {

enum class UrlFault { None, NotAbsolute, BadEscape, BadCharacter };

struct UrlCheck {
    UrlFault fault = UrlFault::None;
    std::size_t at = 0; // where a BadEscape or BadCharacter is, from 0
};

namespace url_detail {

inline bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

inline bool isSchemeCharacter(char c) {
    return isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
}

inline bool isUrlCharacter(char c) {
    return isLetter(c) || isDigit(c) ||
           (c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr);
}

inline bool hasScheme(const std::string& text) {
    const std::size_t colon = text.find(':');
    return colon != std::string::npos && colon != 0 && colon + 1 < text.size() &&
           isLetter(text[0]) &&
           std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon),
                       isSchemeCharacter);
}

} // namespace url_detail

inline UrlCheck checkAbsoluteUrl(const std::string& text) {
    if (!url_detail::hasScheme(text)) {
        return {UrlFault::NotAbsolute, 0};
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%') {
            if (at + 2 >= text.size() || !url_detail::isHexDigit(text[at + 1]) ||
                !url_detail::isHexDigit(text[at + 2])) {
                return {UrlFault::BadEscape, at};
            }
            at += 2;
        } else if (!url_detail::isUrlCharacter(text[at])) {
            return {UrlFault::BadCharacter, at};
        }
    }
    return {};
}

} // namespace nimbal::util
