#include "util/base64_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace nimbal::util::base64 {
namespace {

constexpr std::uint8_t kPad = 0x40;
constexpr std::uint8_t kSkipped = 0x80;

// Value of each byte: 0 to 63 for a character that decodes (the twelve
// punctuation characters inside the taken range decode as 0), kPad for "=",
// kSkipped for every byte the decoder passes over.
constexpr std::uint8_t classify(unsigned c) {
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    if (c < 0x30 || c > 0x7A) {
        return kSkipped;
    }
    if (c == '=') {
        return kPad;
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<std::uint8_t>(c - 'A');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<std::uint8_t>(c - 'a' + 26);
    }
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0' + 52);
    }
    return 0;
}

constexpr std::array<std::uint8_t, 256> makeValueTable() {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < table.size(); ++c) {
        table[c] = classify(c);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kValues = makeValueTable();

// For the fast path, one table per position in a group holds the value
// already shifted into place, so a group is four lookups ORed together. A
// byte that is not a plain character sets a bit no shifted value reaches.
constexpr std::uint32_t kNotPlain = 0x80000000u;

using ShiftedTable = std::array<std::uint32_t, 256>;

constexpr ShiftedTable makeShiftedTable(unsigned shift) {
    ShiftedTable table{};
    for (unsigned c = 0; c < table.size(); ++c) {
        table[c] = kValues[c] < 64 ? std::uint32_t{kValues[c]} << shift : kNotPlain;
    }
    return table;
}

constexpr ShiftedTable kShifted0 = makeShiftedTable(18);
constexpr ShiftedTable kShifted1 = makeShiftedTable(12);
constexpr ShiftedTable kShifted2 = makeShiftedTable(6);
constexpr ShiftedTable kShifted3 = makeShiftedTable(0);

std::uint32_t groupBits(const unsigned char* in) {
    return kShifted0[in[0]] | kShifted1[in[1]] | kShifted2[in[2]] | kShifted3[in[3]];
}

// Stores the three bytes of a group as a four-byte word: the fourth byte is
// overwritten by the next group or lands in the buffer's slack.
constexpr std::size_t kSlack = 1;

char* storeGroup(char* out, std::uint32_t bits) {
    std::uint32_t word = bits << 8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    std::memcpy(out, &word, sizeof word);
    return out + 3;
}

struct Cursor {
    const unsigned char* in;
    const unsigned char* end;
    char* out;
};

// Decodes groups of four plain characters for as long as they come, sixteen
// characters a step while the input allows.
void decodePlainRuns(Cursor& c) {
    while (c.end - c.in >= 16) {
        const std::uint32_t a = groupBits(c.in);
        const std::uint32_t b = groupBits(c.in + 4);
        const std::uint32_t d = groupBits(c.in + 8);
        const std::uint32_t e = groupBits(c.in + 12);
        if (((a | b | d | e) & kNotPlain) != 0) {
            break;
        }
        c.out = storeGroup(storeGroup(storeGroup(storeGroup(c.out, a), b), d), e);
        c.in += 16;
    }
    while (c.end - c.in >= 4) {
        const std::uint32_t bits = groupBits(c.in);
        if ((bits & kNotPlain) != 0) {
            break;
        }
        c.out = storeGroup(c.out, bits);
        c.in += 4;
    }
}

bool decodeGroupByRules(const unsigned char (&group)[4], Cursor& c) {
    const unsigned p = kValues[group[0]];
    const unsigned q = kValues[group[1]];
    const unsigned r = kValues[group[2]];
    const unsigned s = kValues[group[3]];
    if (p == kPad || q == kPad || (r == kPad && s != kPad)) {
        return false;
    }
    *c.out++ = static_cast<char>(p << 2 | q >> 4);
    if (r == kPad) {
        return true;
    }
    *c.out++ = static_cast<char>((q & 0xF) << 4 | r >> 2);
    if (s == kPad) {
        return true;
    }
    *c.out++ = static_cast<char>((r & 0x3) << 6 | s);
    return true;
}

enum class Step { Decoded, Finished, Failed };

// Where the fast path stops, takes the next four characters one at a time,
// passing over skipped bytes, and decodes them as one group.
Step decodeNextGroup(Cursor& c) {
    unsigned char group[4];
    std::size_t collected = 0;
    while (collected < 4 && c.in != c.end) {
        const unsigned char byte = *c.in++;
        if (kValues[byte] != kSkipped) {
            group[collected++] = byte;
        }
    }
    if (collected == 0) {
        return Step::Finished;
    }
    if (collected < 4) {
        return Step::Failed;
    }
    return decodeGroupByRules(group, c) ? Step::Decoded : Step::Failed;
}

} // namespace

bool decode(const char* text, std::size_t size, std::string& decoded) {
    std::string buffer(size / 4 * 3 + kSlack, '\0');
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    Cursor cursor{in, in + size, buffer.data()};
    for (;;) {
        decodePlainRuns(cursor);
        const Step step = decodeNextGroup(cursor);
        if (step == Step::Failed) {
            return false;
        }
        if (step == Step::Finished) {
            break;
        }
    }
    buffer.resize(static_cast<std::size_t>(cursor.out - buffer.data()));
    decoded = std::move(buffer);
    return true;
}

} // namespace nimbal::util::base64
