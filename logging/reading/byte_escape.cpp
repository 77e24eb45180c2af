/*
 * Turns log text into printable text by copying good bytes as they are and writing the others as
 * "\xNN". appendEscapedBytes walks the text once: it copies a run of printable ASCII, then asks
 * sequenceAt about the byte that ended the run, and either copies the sequence found there or
 * escapes it. escapeBytes is the same walk into a new string. No state is kept between calls.
 */
#include "logging/reading/byte_escape.h"

#include <cstdint>
#include <cstring>

namespace zuda::reading {
namespace {

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF), with its code point;
// 0 when the bytes there are not one.
std::size_t sequenceAt(std::string_view text, std::size_t at, std::uint32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        least = 0x80;
        code = lead & 0x1fU;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        least = 0x800;
        code = lead & 0x0fU;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        least = 0x10000;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are touched.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0U) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3fU);
    }
    // e0 80 80 decodes to 0, below the least value 0x800 for three bytes, and is refused as
    // overlong; ed a0 80 decodes to 0xd800, a surrogate.
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
        return 0;
    }
    return length;
}

bool isControl(std::uint32_t code) {
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

void appendEscaped(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0f];
}

} // namespace

void appendEscapedBytes(std::string& out, std::string_view text, EscapeSet set) {
    for (std::size_t at = 0; at < text.size();) {
        // Printable ASCII, most of any log, goes over in runs.
        std::size_t run = at;
        // Eight bytes at a time while none is below 0x20 or from 0x7f up.
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        while (run + 8 <= text.size()) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + run, sizeof word);
            // A byte below 0x20 borrows and sets its top bit. The borrow can mark the next byte
            // falsely, but only when a real hit lies below it, so zero still means none.
            const std::uint64_t low = (word - 0x20 * kOnes) & ~word & kHighs;
            // Adding one carries 0x7f into its top bit, and OR with the word catches 0x80 and up.
            // No sum passes 0x80, so nothing spills into the next byte.
            const std::uint64_t high = (((word & ~kHighs) + kOnes) | word) & kHighs;
            if ((low | high) != 0) {
                break;
            }
            run += 8;
        }
        while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7f) {
            ++run;
        }
        out.append(text.data() + at, run - at);
        at = run;
        if (at == text.size()) {
            break;
        }
        std::uint32_t code = 0;
        const std::size_t length = sequenceAt(text, at, code);
        if (length == 0) {
            // Only one byte is given up, so reading resumes at the very next: e2 82 41 becomes
            // "\xe2\x82A".
            appendEscaped(out, static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (set == EscapeSet::InvalidUtf8AndControls && isControl(code)) {
            for (std::size_t i = 0; i < length; ++i) {
                appendEscaped(out, static_cast<unsigned char>(text[at + i]));
            }
        } else {
            out.append(text.data() + at, length);
        }
        at += length;
    }
}

std::string escapeBytes(std::string_view text, EscapeSet set) {
    std::string out;
    out.reserve(text.size());
    appendEscapedBytes(out, text, set);
    return out;
}

} // namespace zuda::reading
