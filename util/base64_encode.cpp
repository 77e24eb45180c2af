#include "util/base64_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace nimbal::util::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: one lookup does the work of
// two, and the 8 KiB table stays in the first-level cache.
using CharacterPair = std::array<char, 2>;

constexpr std::array<CharacterPair, 4096> makePairTable() {
    std::array<CharacterPair, 4096> table{};
    for (std::size_t index = 0; index < table.size(); ++index) {
        table[index] = {kAlphabet[index >> 6], kAlphabet[index & 0x3F]};
    }
    return table;
}

constexpr std::array<CharacterPair, 4096> kPairs = makePairTable();

std::uint64_t loadBigEndian64(const unsigned char* in) {
    std::uint64_t value = 0;
    std::memcpy(&value, in, sizeof value);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

char* putPair(char* out, unsigned index) {
    std::memcpy(out, kPairs[index].data(), 2);
    return out + 2;
}

// Six input bytes give eight characters. Each step reads eight bytes, so the
// caller keeps this to where at least eight remain.
char* encodeSixBytes(const unsigned char* in, char* out) {
    const std::uint64_t bits = loadBigEndian64(in);
    out = putPair(out, static_cast<unsigned>(bits >> 52));
    out = putPair(out, static_cast<unsigned>(bits >> 40) & 0xFFF);
    out = putPair(out, static_cast<unsigned>(bits >> 28) & 0xFFF);
    return putPair(out, static_cast<unsigned>(bits >> 16) & 0xFFF);
}

char* encodeThreeBytes(const unsigned char* in, char* out) {
    const unsigned bits = (unsigned{in[0]} << 16) | (unsigned{in[1]} << 8) | in[2];
    out = putPair(out, bits >> 12);
    return putPair(out, bits & 0xFFF);
}

// The last one or two bytes, padded with "=" to a full group of four.
void encodeTail(const unsigned char* in, std::size_t left, char* out) {
    const unsigned second = left == 2 ? in[1] : 0;
    const unsigned bits = (unsigned{in[0]} << 16) | (second << 8);
    out[0] = kAlphabet[bits >> 18];
    out[1] = kAlphabet[(bits >> 12) & 0x3F];
    out[2] = left == 2 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
    out[3] = '=';
}

void encodeInto(const unsigned char* in, std::size_t size, char* out) {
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
        encodeTail(in, static_cast<std::size_t>(end - in), out);
    }
}

} // namespace

void appendEncoded(const char* data, std::size_t size, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    encodeInto(reinterpret_cast<const unsigned char*>(data), size, &out[start]);
}

} // namespace nimbal::util::base64
