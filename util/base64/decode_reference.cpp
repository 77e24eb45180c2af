/*
 * Decodes base64 one character at a time: bytes outside the taken range are skipped, the others
 * are collected in fours, and each full group yields one to three bytes. Text that ends inside a
 * group or has misplaced padding fails, and the caller's string then keeps its old contents. A
 * padded group does not end the text, so groups after it are decoded too.
 */
#include "util/base64/codec.h"

namespace nimbal::util::base64 {
namespace {

// "=" and the twelve punctuation characters between the digits, capitals and
// small letters fall inside the taken range too.
bool isTaken(unsigned char c) {
    return c == '+' || c == '/' || (c >= 0x30 && c <= 0x7A);
}

unsigned valueOf(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    // Taken punctuation such as '_' counts as 0, the same as 'A', and does not fail the group.
    return 0;
}

void appendByte(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(static_cast<unsigned char>(value & 0xFF)));
}

bool appendGroup(const unsigned char (&group)[4], std::string& out) {
    if (group[0] == '=' || group[1] == '=') {
        return false;
    }
    if (group[2] == '=' && group[3] != '=') {
        return false;
    }
    const unsigned p = valueOf(group[0]);
    const unsigned q = valueOf(group[1]);
    const unsigned r = valueOf(group[2]);
    const unsigned s = valueOf(group[3]);
    appendByte(out, p * 4 + q / 16);
    // "TQ==" gives p = 19 and q = 16, so its only byte is 19 * 4 + 16 / 16 = 77; the low four bits
    // of q are dropped, whatever they hold.
    if (group[2] == '=') {
        return true;
    }
    appendByte(out, (q % 16) * 16 + r / 4);
    if (group[3] == '=') {
        return true;
    }
    appendByte(out, (r % 4) * 64 + s);
    return true;
}

} // namespace

bool decodeReference(const char* text, std::size_t size, std::string& decoded) {
    std::string result;
    unsigned char group[4];
    std::size_t collected = 0;
    for (std::size_t at = 0; at < size; ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (!isTaken(c)) {
            continue;
        }
        group[collected++] = c;
        if (collected == 4) {
            if (!appendGroup(group, result)) {
                return false;
            }
            collected = 0;
        }
    }
    if (collected != 0) {
        return false;
    }
    decoded = std::move(result);
    return true;
}

} // namespace nimbal::util::base64
