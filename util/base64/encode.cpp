#include "util/base64/codec.h"
#include "util/base64/kernels.h"
#include "util/base64/string_growth.h"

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

std::size_t encodedSize(std::size_t size) {
    return (size + 2) / 3 * 4;
}

// The kernel for `chars` characters of output: streaming stores for outputs
// beyond the threshold, where the kernels have them.
EncodeKernel kernelFor(const Kernels& kernels, std::size_t chars) {
    return kernels.encodeStreaming != nullptr && chars >= streamingThresholds().encode
               ? kernels.encodeStreaming
               : kernels.encode;
}

// Whether the `size` bytes at `data` lie, even in part, in the storage of
// `out`, its terminating NUL included. std::less orders unrelated pointers too.
bool overlaps(const char* data, std::size_t size, const std::string& out) {
    const std::less<const char*> before;
    const char* storage = out.data();
    return before(data, storage + out.capacity() + 1) && before(storage, data + size);
}

// Reads `data` while `out` grows, so the two must not share storage. The
// string grows once, without zeros, and each character is written once.
void appendEncodedApart(const char* data, std::size_t size, std::string& out) {
    const std::size_t start = out.size();
    const std::size_t chars = encodedSize(size);
    resizeForOverwrite(out, start + chars);
    encodeInto(kernelFor(activeKernels(), chars), reinterpret_cast<const unsigned char*>(data),
               size, size, &out[start]);
}

// How many bytes of the NUL-terminated `text` can be encoded straight into
// the room `out` already has: as many as the room holds the characters of,
// in whole groups; none for a text inside the storage of `out`, which the
// characters would overwrite. A text elsewhere is another object, so it ends
// before that storage starts if it starts before it (a load that reads on
// past its NUL may see bytes of the storage, and leaves them alone).
std::size_t roomForText(const char* text, const std::string& out) {
    const auto at = reinterpret_cast<std::uintptr_t>(text);
    const auto storage = reinterpret_cast<std::uintptr_t>(out.data());
    if (at >= storage && at <= storage + out.capacity()) {
        return 0;
    }
    return (out.capacity() - out.size()) / 4 * 3;
}

// A NUL-terminated text without a kernel that measures it is measured a scan
// at a time with strnlen, just before the scan is encoded: the bytes are then
// read from memory once, and encoded from the first-level cache.
constexpr std::size_t kScanInput = 16 * 768;
static_assert(kScanInput % 24 == 0, "a scan is whole steps of every kernel");
// What strnlen looks at: the scan and the bytes the kernel may read beyond
// it, which must be part of the text too.
constexpr std::size_t kScanReach = kScanInput + kEncodeReadBeyond;

// Texts shorter than this are measured first and go to the kernel with
// their length known: measuring them as they are encoded costs more (the
// measuring kernel's set-up and its last part steps, a fifth of a 300-byte
// encode) than the measuring saves, which pays from about 500 bytes on.
constexpr std::size_t kProbe = 512;

struct Measured {
    std::size_t done;   // bytes encoded
    std::size_t length; // the length of the rest, where a scan found its end
    bool ended;
};

// Encodes the text into `out`, no further than `window` bytes, with the
// kernel that measures the text as it goes, which leaves at most two bytes
// before the NUL.
Measured encodeMeasuring(const Kernels& kernels, bool streaming, const unsigned char* text,
                         std::size_t window, char* out) {
    const EncodeTextKernel kernel = streaming ? kernels.encodeTextStreaming : kernels.encodeText;
    const std::size_t done = kernel(text, window, out);
    const unsigned char* rest = text + done;
    const std::size_t left = window - done;
    for (std::size_t length = 0; length < 3 && length <= left; ++length) {
        if (rest[length] == 0) {
            return {done, length, true};
        }
    }
    return {done, 0, false};
}

// The same with the kernel for known lengths, a scan at a time.
Measured encodeScans(const Kernels& kernels, bool streaming, const unsigned char* text,
                     std::size_t window, char* out) {
    const EncodeKernel kernel =
        streaming && kernels.encodeStreaming != nullptr ? kernels.encodeStreaming : kernels.encode;
    std::size_t done = 0;
    while (window - done >= kScanReach) {
        const std::size_t length = strnlen(reinterpret_cast<const char*>(text + done), kScanReach);
        if (length < kScanReach) {
            return {done, length, true};
        }
        out = encodeInto(kernel, text + done, kScanInput, kScanReach, out);
        done += kScanInput;
    }
    return {done, 0, false};
}

} // namespace

// A string used again has room, and the text is then measured as it is
// encoded into that room; where the text runs on past the room, or there is
// none, the rest is measured whole, so that the string grows once. Stores
// stream where the room is beyond the threshold: a large room is kept for a
// large result. Where growing a string writes zeros, the room is no help
// (its zeros would all be written first), and the text is measured whole.
void appendEncodedText(const char* text, std::string& out) {
    const std::size_t probed = strnlen(text, kProbe);
    const std::size_t window =
        kResizeWritesNothing && probed == kProbe ? roomForText(text, out) : 0;
    if (window < kProbe) {
        appendEncoded(text, probed < kProbe ? probed : std::strlen(text), out);
        return;
    }
    const Kernels& kernels = activeKernels();
    const bool streaming = out.capacity() - out.size() >= streamingThresholds().encode;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const std::size_t start = out.size();
    resizeForOverwrite(out, start + encodedSize(window));
    char* const room = &out[start];
    const Measured measured = kernels.encodeText != nullptr
                                  ? encodeMeasuring(kernels, streaming, in, window, room)
                                  : encodeScans(kernels, streaming, in, window, room);
    // The text fits where its NUL lies no further than the window's end.
    const std::size_t left = window - measured.done;
    const std::size_t length =
        measured.ended ? measured.length : strnlen(text + measured.done, left + 1);
    char* const rest = room + measured.done / 3 * 4;
    if (length <= left) {
        const char* end = encodeInto(kernels.encode, in + measured.done, length, length, rest);
        resizeForOverwrite(out, static_cast<std::size_t>(end - out.data()));
        return;
    }
    resizeForOverwrite(out, static_cast<std::size_t>(rest - out.data()));
    appendEncoded(text + measured.done, std::strlen(text + measured.done), out);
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
