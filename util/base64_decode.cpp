#include "util/base64_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace nimbal::util::base64 {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the group tables hold bytes in little-endian memory order");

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

// For the fast path, one table per position in a group holds the character's
// six bits already placed in the group's three output bytes, in memory
// order, so a group is four lookups ORed together. A byte that is not a
// plain character sets the fourth byte, which no plain character reaches.
constexpr std::uint32_t kNotPlain = 0xFF000000u;

using GroupTable = std::array<std::uint32_t, 256>;

// `bitsOf(v)` gives the 24 group bits (first character highest) of a value
// at this position; the table stores them with the first output byte lowest.
template <typename Place> constexpr GroupTable makeGroupTable(Place bitsOf) {
    GroupTable table{};
    for (unsigned c = 0; c < table.size(); ++c) {
        if (kValues[c] >= 64) {
            table[c] = kNotPlain;
            continue;
        }
        const std::uint32_t bits = bitsOf(std::uint32_t{kValues[c]});
        table[c] = (bits >> 16) | (bits & 0xFF00u) | ((bits & 0xFFu) << 16);
    }
    return table;
}

constexpr GroupTable kFirst = makeGroupTable([](std::uint32_t v) { return v << 18; });
constexpr GroupTable kSecond = makeGroupTable([](std::uint32_t v) { return v << 12; });
constexpr GroupTable kThird = makeGroupTable([](std::uint32_t v) { return v << 6; });
constexpr GroupTable kFourth = makeGroupTable([](std::uint32_t v) { return v; });

std::uint32_t groupBytes(const unsigned char* in) {
    return kFirst[in[0]] | kSecond[in[1]] | kThird[in[2]] | kFourth[in[3]];
}

struct Cursor {
    const unsigned char* in;
    const unsigned char* end;
    char* out;
};

// Output goes to a block on the stack and is appended from there, so the
// result is written once instead of being zero-filled first. Each fast step
// stores thirteen bytes of which twelve count.
constexpr std::size_t kBlockSize = 4096;
constexpr std::size_t kFastStepRoom = 13;
constexpr std::size_t kGroupRoom = 3;

// Stores the three bytes of a group as a four-byte word: the fourth byte is
// overwritten by the next group or lands in the block's spare room.
char* storeGroup(char* out, std::uint32_t bytes) {
    std::memcpy(out, &bytes, sizeof bytes);
    return out + 3;
}

// How many sixteen-character steps the input and the block both allow.
std::size_t fastStepsAllowed(const Cursor& c, const char* blockEnd) {
    const auto inputSteps = static_cast<std::size_t>(c.end - c.in) / 16;
    const auto room = static_cast<std::size_t>(blockEnd - c.out);
    const std::size_t outputSteps = room < kFastStepRoom ? 0 : (room - kFastStepRoom) / 12 + 1;
    return inputSteps < outputSteps ? inputSteps : outputSteps;
}

// Decodes groups of four plain characters for as long as they come, sixteen
// characters a step, until a byte that is not plain or the block is full.
void decodePlainRuns(Cursor& c, const char* blockEnd) {
    for (std::size_t steps = fastStepsAllowed(c, blockEnd); steps != 0; --steps) {
        const std::uint32_t a = groupBytes(c.in);
        const std::uint32_t b = groupBytes(c.in + 4);
        const std::uint32_t d = groupBytes(c.in + 8);
        const std::uint32_t e = groupBytes(c.in + 12);
        if (((a | b | d | e) & kNotPlain) != 0) {
            return;
        }
        c.out = storeGroup(storeGroup(storeGroup(storeGroup(c.out, a), b), d), e);
        c.in += 16;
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

static_assert(kFastStepRoom >= kGroupRoom, "a full block must leave room for a group");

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

// Fills one block: plain runs at full speed, everything else group by group.
Step decodeBlock(Cursor& c, const char* blockEnd) {
    for (;;) {
        decodePlainRuns(c, blockEnd);
        if (blockEnd - c.out < static_cast<std::ptrdiff_t>(kFastStepRoom)) {
            return Step::Decoded;
        }
        const Step step = decodeNextGroup(c);
        if (step != Step::Decoded) {
            return step;
        }
    }
}

// Appends the decoded bytes to `out`; on failure `out` holds part of them.
bool appendDecoded(const char* text, std::size_t size, std::string& out) {
    out.reserve(out.size() + size / 4 * 3);
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    Cursor cursor{in, in + size, nullptr};
    char block[kBlockSize];
    for (;;) {
        cursor.out = block;
        const Step step = decodeBlock(cursor, block + kBlockSize);
        if (step == Step::Failed) {
            return false;
        }
        out.append(block, static_cast<std::size_t>(cursor.out - block));
        if (step == Step::Finished) {
            return true;
        }
    }
}

} // namespace

// An empty string can take the bytes as they come, and keeps its storage;
// anything else is replaced only once the whole text has decoded.
bool decode(const char* text, std::size_t size, std::string& decoded) {
    if (decoded.empty()) {
        if (appendDecoded(text, size, decoded)) {
            return true;
        }
        decoded.clear();
        return false;
    }
    std::string result;
    if (!appendDecoded(text, size, result)) {
        return false;
    }
    decoded = std::move(result);
    return true;
}

} // namespace nimbal::util::base64
