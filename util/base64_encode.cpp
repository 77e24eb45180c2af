#include "util/base64_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace nimbal::util::base64 {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the pair table holds characters in little-endian memory order");

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value, already in memory order: one
// lookup does the work of two, and the 8 KiB table stays in the first-level
// cache.
constexpr std::array<std::uint16_t, 4096> makePairTable() {
    std::array<std::uint16_t, 4096> table{};
    for (std::size_t index = 0; index < table.size(); ++index) {
        const auto first = static_cast<unsigned char>(kAlphabet[index >> 6]);
        const auto second = static_cast<unsigned char>(kAlphabet[index & 0x3F]);
        table[index] = static_cast<std::uint16_t>(first | second << 8);
    }
    return table;
}

constexpr std::array<std::uint16_t, 4096> kPairs = makePairTable();

std::uint64_t pairAt(std::uint64_t bits, unsigned shift) {
    return kPairs[(bits >> shift) & 0xFFF];
}

// Six input bytes give eight characters, stored in one go. Each step reads
// eight bytes, so the caller keeps this to where at least eight remain.
char* encodeSixBytes(const unsigned char* in, char* out) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, in, sizeof bits);
    bits = __builtin_bswap64(bits);
    const std::uint64_t chars =
        pairAt(bits, 52) | pairAt(bits, 40) << 16 | pairAt(bits, 28) << 32 | pairAt(bits, 16) << 48;
    std::memcpy(out, &chars, sizeof chars);
    return out + 8;
}

char* encodeThreeBytes(const unsigned char* in, char* out) {
    const std::uint64_t bits = std::uint64_t{in[0]} << 16 | std::uint64_t{in[1]} << 8 | in[2];
    const auto chars = static_cast<std::uint32_t>(pairAt(bits, 12) | pairAt(bits, 0) << 16);
    std::memcpy(out, &chars, sizeof chars);
    return out + 4;
}

// The last one or two bytes, padded with "=" to a full group of four.
char* encodeTail(const unsigned char* in, std::size_t left, char* out) {
    const unsigned second = left == 2 ? in[1] : 0;
    const unsigned bits = (unsigned{in[0]} << 16) | (second << 8);
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[(bits >> 12) & 0x3F];
    out[2] = left == 2 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
    out[3] = '=';
    return out + 4;
}

char* encodeInto(const unsigned char* in, std::size_t size, char* out) {
    const unsigned char* const end = in + size;
    while (end - in >= 8) {
        out = encodeSixBytes(in, out);
        in += 6;
    }
    while (end - in >= 3) {
        out = encodeThreeBytes(in, out);
        in += 3;
    }
    if (in != end) {
        out = encodeTail(in, static_cast<std::size_t>(end - in), out);
    }
    return out;
}

// The characters are made in a block on the stack and appended from there:
// growing the string first would have it write every byte twice.
constexpr std::size_t kBlockInput = 3 * 1024;

} // namespace

void appendEncoded(const char* data, std::size_t size, std::string& out) {
    out.reserve(out.size() + (size + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    char block[kBlockInput / 3 * 4];
    while (size != 0) {
        const std::size_t taken = size < kBlockInput ? size : kBlockInput;
        const char* const blockEnd = encodeInto(in, taken, block);
        out.append(block, static_cast<std::size_t>(blockEnd - block));
        in += taken;
        size -= taken;
    }
}

} // namespace nimbal::util::base64
