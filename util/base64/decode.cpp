#include "util/base64/codec.h"
#include "util/base64/kernels.h"
#include "util/base64/string_growth.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace nimbal::util::base64 {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "pairs are indexed and groups stored in little-endian memory order");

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

// For the fast path, one table gives the twelve bits of two characters at
// once, indexed by the two bytes as they lie in memory. A pair with a byte
// that is not a plain character has bits set above those twelve. The table
// is 128 KiB, but plain text only reaches the 4096 entries of alphabet pairs.
constexpr std::uint16_t kPairNotPlain = 0xF000;

using PairTable = std::array<std::uint16_t, 65536>;

PairTable makePairTable() {
    PairTable table{};
    for (std::size_t index = 0; index < table.size(); ++index) {
        const unsigned first = kValues[index & 0xFF];
        const unsigned second = kValues[index >> 8];
        table[index] = first < 64 && second < 64 ? static_cast<std::uint16_t>(first << 6 | second)
                                                 : kPairNotPlain;
    }
    return table;
}

// Built on first use; too large to evaluate at compile time with every
// compiler's default limits.
const PairTable& pairValues() {
    static const PairTable table = makePairTable();
    return table;
}

std::uint32_t pairAt(const PairTable& pairs, const unsigned char* in) {
    std::uint16_t index = 0;
    std::memcpy(&index, in, sizeof index);
    return pairs[index];
}

// The 24 bits of the group at `in`, first character highest; the pairs'
// marks for bytes that are not plain characters are gathered in `notPlain`.
std::uint32_t groupBits(const PairTable& pairs, const unsigned char* in, std::uint32_t& notPlain) {
    const std::uint32_t high = pairAt(pairs, in);
    const std::uint32_t low = pairAt(pairs, in + 2);
    notPlain |= high | low;
    return high << 12 | low;
}

// The group's three bytes in memory order, and a fourth that the next store
// overwrites.
std::uint32_t groupBytes(std::uint32_t bits) {
    return __builtin_bswap32(bits << 8);
}

// Where decoding stands. `end` is where the text ends, or, for a text still
// being measured (`measured` false), how far it has been measured so far.
struct Cursor {
    const unsigned char* in;
    const unsigned char* end;
    char* out;
    bool measured = true;
};

// The first block of output is made on the stack, so that a short result is
// copied once into the caller's string; the rest goes straight into the
// result's storage. Each scalar fast step stores thirteen bytes of which
// twelve count; the kernels check their own room. A block is whole steps of
// every kernel and of the scalar fast path, 24 bytes each, and the eight
// bytes that the last step's store spills over: plain text fills a block
// without handing its last bytes to slower code.
constexpr std::size_t kBlockSteps = 170;
constexpr std::size_t kBlockSize = kBlockSteps * 24 + 8;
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
    // Locals, not the cursor's fields: stores through `out` could alias
    // those and force a reload every step.
    const PairTable& pairs = pairValues();
    const unsigned char* in = c.in;
    char* out = c.out;
    for (std::size_t steps = fastStepsAllowed(c, blockEnd); steps != 0; --steps) {
        std::uint32_t notPlain = 0;
        const std::uint32_t first = groupBits(pairs, in, notPlain);
        const std::uint32_t second = groupBits(pairs, in + 4, notPlain);
        const std::uint32_t third = groupBits(pairs, in + 8, notPlain);
        const std::uint32_t fourth = groupBits(pairs, in + 12, notPlain);
        if ((notPlain & kPairNotPlain) != 0) {
            break;
        }
        out = storeGroup(out, groupBytes(first));
        out = storeGroup(out, groupBytes(second));
        out = storeGroup(out, groupBytes(third));
        out = storeGroup(out, groupBytes(fourth));
        in += 16;
    }
    c.in = in;
    c.out = out;
}

// Near a byte that stopped the wide steps, the groups before it still go
// one lookup pair at a time; wrapped text then leaves only the group with the
// line break to the rules.
void decodePlainGroups(Cursor& c, const char* blockEnd) {
    const PairTable& pairs = pairValues();
    const unsigned char* in = c.in;
    char* out = c.out;
    while (c.end - in >= 4 && blockEnd - out >= static_cast<std::ptrdiff_t>(kFastStepRoom)) {
        std::uint32_t notPlain = 0;
        const std::uint32_t bits = groupBits(pairs, in, notPlain);
        if ((notPlain & kPairNotPlain) != 0) {
            break;
        }
        out = storeGroup(out, groupBytes(bits));
        in += 4;
    }
    c.in = in;
    c.out = out;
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

// Decoded: the room is full. NeedsText: the text goes on past where it has
// been measured, and the next group needs more of it.
enum class Step { Decoded, Finished, Failed, NeedsText };

static_assert(kFastStepRoom >= kGroupRoom, "a full block must leave room for a group");

// Where the fast path stops, takes the next four characters one at a time,
// passing over skipped bytes, and decodes them as one group. A group cut off
// by the end of what has been measured is left whole for later.
Step decodeNextGroup(Cursor& c) {
    unsigned char group[4];
    std::size_t collected = 0;
    const unsigned char* const start = c.in;
    while (collected < 4 && c.in != c.end) {
        const unsigned char byte = *c.in++;
        if (kValues[byte] != kSkipped) {
            group[collected++] = byte;
        }
    }
    if (collected < 4 && !c.measured) {
        c.in = start;
        return Step::NeedsText;
    }
    if (collected == 0) {
        return Step::Finished;
    }
    if (collected < 4) {
        return Step::Failed;
    }
    return decodeGroupByRules(group, c) ? Step::Decoded : Step::Failed;
}

// Plain runs in whole vectors, as far as the kernel goes.
void decodePlainVectors(DecodeKernel kernel, Cursor& c, const char* blockEnd) {
    const std::size_t taken = kernel(c.in, static_cast<std::size_t>(c.end - c.in), c.out,
                                     static_cast<std::size_t>(blockEnd - c.out));
    c.in += taken;
    c.out += taken / 4 * 3;
}

// Fills one block: plain runs at full speed, everything else group by group.
Step decodeBlock(Cursor& c, const char* blockEnd, DecodeKernel kernel) {
    for (;;) {
        if (kernel != nullptr) {
            decodePlainVectors(kernel, c, blockEnd);
        }
        decodePlainRuns(c, blockEnd);
        decodePlainGroups(c, blockEnd);
        if (blockEnd - c.out < static_cast<std::ptrdiff_t>(kFastStepRoom)) {
            return Step::Decoded;
        }
        const Step step = decodeNextGroup(c);
        if (step != Step::Decoded) {
            return step;
        }
    }
}

struct alignas(64) Block {
    char bytes[kBlockSize];
    std::size_t size = 0;
};

// A NUL-terminated text is measured this much at a time, just before it is
// decoded: the bytes are then read from memory once, and decoded from the
// second-level cache.
constexpr std::size_t kTextPiece = 64 * 1024;

// Takes more of the text into the cursor's reach: the next piece, or all the
// rest where the group that waits for more already reaches back a piece (a
// long run of skipped bytes), so that no byte is passed over twice more.
void measureMore(Cursor& c) {
    if (static_cast<std::size_t>(c.end - c.in) >= kTextPiece) {
        c.end += std::strlen(reinterpret_cast<const char*>(c.end));
        c.measured = true;
        return;
    }
    const std::size_t length = strnlen(reinterpret_cast<const char*>(c.end), kTextPiece);
    c.end += length;
    c.measured = length < kTextPiece;
}

void measureRest(Cursor& c) {
    if (!c.measured) {
        c.end += std::strlen(reinterpret_cast<const char*>(c.end));
        c.measured = true;
    }
}

// Decodes from where the cursor stands until the block is full or the text
// ends, measuring more of a text that is being measured as it goes.
Step fillBlock(Cursor& c, Block& block) {
    c.out = block.bytes;
    const DecodeKernel kernel = activeKernels().decode;
    Step step = decodeBlock(c, block.bytes + kBlockSize, kernel);
    while (step == Step::NeedsText) {
        measureMore(c);
        step = decodeBlock(c, block.bytes + kBlockSize, kernel);
    }
    block.size = static_cast<std::size_t>(c.out - block.bytes);
    return step;
}

// The kernel for an output of up to `most` bytes: streaming stores beyond
// the threshold, where the kernels have them.
DecodeKernel kernelFor(std::size_t most) {
    const Kernels& kernels = activeKernels();
    return kernels.decodeStreaming != nullptr && most >= streamingThresholds().decode
               ? kernels.decodeStreaming
               : kernels.decode;
}

// Decodes the rest of the text straight into the end of `out`: the string
// grows, without zeros, by the most bytes the rest can give (and the slack
// of the fast steps), and is cut back to the bytes made.
Step decodeInPlace(Cursor& c, std::string& out) {
    measureRest(c);
    const std::size_t start = out.size();
    const std::size_t most = static_cast<std::size_t>(c.end - c.in) / 4 * 3 + kFastStepRoom;
    resizeForOverwrite(out, start + most);
    c.out = &out[start];
    const Step step = decodeBlock(c, c.out + most, kernelFor(most));
    resizeForOverwrite(out, static_cast<std::size_t>(c.out - out.data()));
    return step;
}

// Decodes the rest of a text being measured into the room `out` has,
// measuring it a piece at a time. Where the measured text could give more
// than the room holds, the rest is measured whole and the string grows once.
// Stores stream where the room is beyond the threshold: a large room is kept
// for a large result.
Step decodeIntoRoom(Cursor& c, std::string& out) {
    const std::size_t start = out.size();
    const std::size_t room = out.capacity() - start;
    resizeForOverwrite(out, out.capacity());
    c.out = &out[start];
    const char* const roomEnd = c.out + room;
    const DecodeKernel kernel = kernelFor(room);
    Step step = Step::NeedsText;
    for (;;) {
        const auto most = static_cast<std::size_t>(c.end - c.in) / 4 * 3 + kFastStepRoom;
        if (most > static_cast<std::size_t>(roomEnd - c.out)) {
            break;
        }
        step = decodeBlock(c, roomEnd, kernel);
        if (step != Step::NeedsText) {
            break;
        }
        measureMore(c);
    }
    resizeForOverwrite(out, static_cast<std::size_t>(c.out - out.data()));
    if (step == Step::NeedsText || step == Step::Decoded) {
        // The rest could give more than the room holds.
        step = decodeInPlace(c, out);
    }
    return step;
}

// Appends the first block and then the rest of the text to `out`; on
// failure `out` holds part of the bytes. A text of known length gets room
// for the most bytes it can give; one still being measured is given at
// least `room` bytes of capacity to be decoded into as it is measured.
bool appendRest(Cursor& c, const Block& block, std::size_t room, std::string& out) {
    if (c.measured) {
        out.reserve(out.size() + block.size + static_cast<std::size_t>(c.end - c.in) / 4 * 3 +
                    kFastStepRoom);
        out.append(block.bytes, block.size);
        return decodeInPlace(c, out) == Step::Finished;
    }
    out.reserve(std::max(room, out.size() + block.size + kFastStepRoom));
    out.append(block.bytes, block.size);
    return decodeIntoRoom(c, out) == Step::Finished;
}

// Whether the text at `text` may lie in the storage of `out`.
bool inStorage(const char* text, const std::string& out) {
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto storage = reinterpret_cast<std::uintptr_t>(out.data());
    return at >= storage && at <= storage + out.capacity();
}

// A result that fits one block is copied into `decoded` at the end and uses
// its storage. A longer one goes straight into an empty `decoded` (which
// keeps its room); any other is replaced only once the whole text has
// decoded, by a new string given the room the old one had, so that a string
// used again for results of like size is filled as its text is measured.
bool decodeFrom(Cursor& c, std::string& decoded) {
    Block block;
    const Step first = fillBlock(c, block);
    if (first == Step::Failed) {
        return false;
    }
    if (first == Step::Finished) {
        // Not assign: the block is on the stack, apart from any string, and
        // a plain copy into the resized string costs a tenth less of a short
        // decode than assign's general replace. What the string held is not
        // worth keeping where it must grow.
        if (block.size > decoded.capacity()) {
            decoded.clear();
        }
        resizeForOverwrite(decoded, block.size);
        std::memcpy(decoded.data(), block.bytes, block.size);
        return true;
    }
    if (decoded.empty() && !inStorage(reinterpret_cast<const char*>(c.in), decoded)) {
        if (appendRest(c, block, decoded.capacity(), decoded)) {
            return true;
        }
        decoded.clear();
        return false;
    }
    std::string result;
    if (!appendRest(c, block, decoded.capacity(), result)) {
        return false;
    }
    decoded = std::move(result);
    return true;
}

} // namespace

bool decode(const char* text, std::size_t size, std::string& decoded) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    Cursor cursor{in, in + size, nullptr};
    return decodeFrom(cursor, decoded);
}

// Where growing a string writes zeros, a room is no help, and the text is
// measured whole first.
bool decodeText(const char* text, std::string& decoded) {
    if (!kResizeWritesNothing) {
        return decode(text, std::strlen(text), decoded);
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    Cursor cursor{in, in, nullptr, false};
    measureMore(cursor);
    return decodeFrom(cursor, decoded);
}

} // namespace nimbal::util::base64
