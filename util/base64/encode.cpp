#include "util/base64/codec.h"
#include "util/base64/kernels.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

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

// The four characters of the group whose 24 bits, first byte highest, fill
// the top of `word`.
std::uint32_t groupChars(std::uint32_t word) {
    return std::uint32_t{kPairs[word >> 20]} | std::uint32_t{kPairs[(word >> 8) & 0xFFF]} << 16;
}

char* storeChars(char* out, std::uint32_t chars) {
    std::memcpy(out, &chars, sizeof chars);
    return out + 4;
}

// Reads a four-byte word for three bytes, so the caller keeps this to where
// a fourth byte follows.
char* encodeGroupByWord(const unsigned char* in, char* out) {
    std::uint32_t word = 0;
    std::memcpy(&word, in, sizeof word);
    return storeChars(out, groupChars(__builtin_bswap32(word)));
}

char* encodeGroup(const unsigned char* in, char* out) {
    const std::uint32_t word =
        std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 8;
    return storeChars(out, groupChars(word));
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

// Encodes the `size` bytes at `in`, of which `readable` (at least `size`)
// may be read: bytes beyond those encoded let the kernel take the last steps
// too, instead of leaving them to the scalar code.
char* encodeInto(EncodeKernel kernel, const unsigned char* in, std::size_t size,
                 std::size_t readable, char* out) {
    if (kernel != nullptr) {
        const std::size_t beyond = std::min(readable - size, kEncodeReadBeyond);
        const std::size_t taken = kernel(in, size + beyond, out);
        in += taken;
        size -= taken;
        out += taken / 3 * 4;
    }
    // The rest, twelve bytes a step while a byte beyond them can be read.
    for (std::size_t steps = size > 12 ? (size - 1) / 12 : 0; steps != 0; --steps) {
        out = encodeGroupByWord(in, out);
        out = encodeGroupByWord(in + 3, out);
        out = encodeGroupByWord(in + 6, out);
        out = encodeGroupByWord(in + 9, out);
        in += 12;
        size -= 12;
    }
    for (; size >= 3; size -= 3) {
        out = encodeGroup(in, out);
        in += 3;
    }
    if (size != 0) {
        out = encodeTail(in, size, out);
    }
    return out;
}

// The string grows a slice at a time and each slice is encoded in place
// while the zeros that growing wrote are still in the first-level cache.
// A slice is whole steps of every kernel, so only the last one leaves bytes
// to the scalar code. Slices of 1 KiB of characters measured fastest on
// large inputs; growths of 2 KiB and more were a fifth to a third slower, as
// the zeros are then written another way.
constexpr std::size_t kSliceInput = 768;
static_assert(kSliceInput % 24 == 0, "a slice is whole steps of every kernel");

// Up to this many characters the string grows at once: its zeros stay in
// the second-level cache, and one pass of the kernel saves a slice's fixed
// costs, a fifth of the time for inputs that fit the cache.
constexpr std::size_t kWholeOutput = 256 * 1024;

std::size_t encodedSize(std::size_t size) {
    return (size + 2) / 3 * 4;
}

// Whether the `size` bytes at `data` lie, even in part, in the storage of
// `out`, its terminating NUL included. std::less orders unrelated pointers too.
bool overlaps(const char* data, std::size_t size, const std::string& out) {
    const std::less<const char*> before;
    const char* storage = out.data();
    return before(data, storage + out.capacity() + 1) && before(storage, data + size);
}

// Reads `data` while `out` grows, so the two must not share storage.
void appendEncodedApart(const char* data, std::size_t size, std::string& out) {
    out.reserve(out.size() + encodedSize(size));
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    const EncodeKernel kernel = activeKernels().encode;
    const std::size_t slice = encodedSize(size) <= kWholeOutput ? size : kSliceInput;
    while (size != 0) {
        const std::size_t taken = std::min(size, slice);
        const std::size_t start = out.size();
        out.resize(start + encodedSize(taken));
        encodeInto(kernel, in, taken, size, &out[start]);
        in += taken;
        size -= taken;
    }
}

// A NUL-terminated text is measured a scan at a time, just before the scan
// is encoded: the bytes are then read from memory once, and encoded from
// the first-level cache. Each scan is whole slices.
constexpr std::size_t kScanSlices = 16;
constexpr std::size_t kScanInput = kScanSlices * kSliceInput;
// What strnlen looks at: the scan and the bytes the kernel may read beyond
// it, which must be part of the text too.
constexpr std::size_t kScanReach = kScanInput + kEncodeReadBeyond;

// Encodes the `kScanInput` bytes at `in`, all of them text and followed by at
// least kEncodeReadBeyond more, into the room `out` already has.
void appendScan(const unsigned char* in, std::string& out) {
    const EncodeKernel kernel = activeKernels().encode;
    for (std::size_t slice = 0; slice < kScanSlices; ++slice) {
        const std::size_t start = out.size();
        out.resize(start + encodedSize(kSliceInput));
        encodeInto(kernel, in, kSliceInput, kSliceInput + kEncodeReadBeyond, &out[start]);
        in += kSliceInput;
    }
}

// Whether `out` has room, without growing, for a whole scan's characters.
bool roomForScan(const std::string& out) {
    return out.capacity() - out.size() >= encodedSize(kScanInput);
}

} // namespace

void appendEncodedText(const char* text, std::string& out) {
    // Without room the text is measured whole, so that `out` grows once.
    while (roomForScan(out) && !overlaps(text, kScanReach, out)) {
        const std::size_t length = strnlen(text, kScanReach);
        if (length < kScanReach) {
            appendEncodedApart(text, length, out);
            return;
        }
        appendScan(reinterpret_cast<const unsigned char*>(text), out);
        text += kScanInput;
    }
    appendEncoded(text, std::strlen(text), out);
}

void appendEncoded(const char* data, std::size_t size, std::string& out) {
    if (overlaps(data, size, out)) {
        // Growing `out` may move or free the bytes still to be read.
        const std::string input(data, size);
        appendEncodedApart(input.data(), input.size(), out);
        return;
    }
    appendEncodedApart(data, size, out);
}

} // namespace nimbal::util::base64
