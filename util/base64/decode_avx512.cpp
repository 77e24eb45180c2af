// Decoding sixty-four characters a step with AVX-512 VBMI: a two-register
// byte permute looks every character up in a table of all 128 ASCII codes at
// once, two multiply-adds join the four 6-bit values of each group, and a
// byte permute packs the forty-eight bytes together.
#include "util/base64/avx512_permute.h"
#include "util/base64/kernels.h"

#include <immintrin.h>

#include <array>
#include <cstdint>

namespace nimbal::util::base64 {
namespace {

constexpr std::size_t kStepInput = 64;
constexpr std::size_t kStepOutput = 48;
constexpr std::size_t kVectorAlignment = 64;
// Only long texts take the aligning head, after which the loads fall on
// whole cache lines.
constexpr std::size_t kAlignFrom = 512;
constexpr std::uint8_t kNotInAlphabet = 0x80;

using AsciiTable = std::array<std::uint8_t, 128>;

// The value of each alphabet character, and kNotInAlphabet for every other
// ASCII code; the pad and the taken punctuation are not in the alphabet
// either, so the rule-by-rule path sees them.
constexpr AsciiTable makeValues() {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    AsciiTable values{};
    for (auto& value : values) {
        value = kNotInAlphabet;
    }
    for (std::uint8_t value = 0; value < 64; ++value) {
        values[static_cast<unsigned char>(kAlphabet[value])] = value;
    }
    return values;
}

alignas(64) constexpr AsciiTable kValues = makeValues();

// Output byte 3g + k comes from byte 2 - k of the 32-bit lane of group g,
// where the multiply-adds left the group's 24 bits with its first byte
// highest; the last sixteen bytes are never stored.
using ByteOrder = std::array<std::uint8_t, 64>;

constexpr ByteOrder makePackOrder() {
    ByteOrder order{};
    for (unsigned byte = 0; byte < kStepOutput; ++byte) {
        order[byte] = static_cast<std::uint8_t>(byte / 3 * 4 + 2 - byte % 3);
    }
    return order;
}

alignas(64) constexpr ByteOrder kPackOrder = makePackOrder();

NIMBAL_AVX512 __m512i joinGroups(__m512i values) {
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
}

__mmask64 firstBytes(std::size_t count) {
    return count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

struct Decoder {
    __m512i low;
    __m512i high;
    __m512i order;

    NIMBAL_AVX512 Decoder()
        : low(_mm512_load_si512(kValues.data())), high(_mm512_load_si512(kValues.data() + 64)),
          order(_mm512_load_si512(kPackOrder.data())) {}

    // A code of 128 or more indexes the table by its low seven bits, so its
    // own high bit marks it as well as the table's mark does.
    NIMBAL_AVX512 __mmask64 notInAlphabet(__m512i chars, __m512i& values) const {
        values = _mm512_permutex2var_epi8(low, chars, high);
        return _mm512_movepi8_mask(_mm512_or_si512(values, chars));
    }

    NIMBAL_AVX512 __m512i bytesOf(__m512i values) const {
        return permuteBytes(order, joinGroups(values));
    }
};

// The step's forty-eight bytes, stored as thirty-two and sixteen: a masked
// store writes no more, but took longer on large inputs.
NIMBAL_AVX512 void storeStep(char* out, __m512i bytes) {
    constexpr __mmask8 kEveryWord = 0xF; // the four words of each part stored
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm512_maskz_extracti64x4_epi64(kEveryWord, bytes, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                     _mm512_maskz_extracti32x4_epi32(kEveryWord, bytes, 2));
}

// Whole groups up to the next 64-byte boundary of the input, with a masked
// load and store: a load of sixty-four characters that crosses cache lines
// made large inputs a third slower. Returns how many characters it took,
// none where the boundary is not whole groups away or a character on the
// way is not in the alphabet.
NIMBAL_AVX512 std::size_t decodeHead(const Decoder& decoder, const unsigned char* in,
                                     std::size_t size, char* out, std::size_t room) {
    const std::size_t head =
        (kVectorAlignment - reinterpret_cast<std::uintptr_t>(in) % kVectorAlignment) %
        kVectorAlignment;
    if (head % 4 != 0 || head > size || head / 4 * 3 > room) {
        return 0;
    }
    const __mmask64 load = firstBytes(head);
    __m512i values;
    const __m512i chars = _mm512_maskz_loadu_epi8(load, in);
    if ((decoder.notInAlphabet(chars, values) & load) != 0) {
        return 0;
    }
    _mm512_mask_storeu_epi8(out, firstBytes(head / 4 * 3), decoder.bytesOf(values));
    return head;
}

} // namespace

NIMBAL_AVX512 std::size_t decodeAvx512(const unsigned char* in, std::size_t size, char* out,
                                       std::size_t room) {
    const Decoder decoder;
    std::size_t taken = size >= kAlignFrom ? decodeHead(decoder, in, size, out, room) : 0;
    std::size_t made = taken / 4 * 3;
    for (; size - taken >= kStepInput && room - made >= kStepOutput;
         taken += kStepInput, made += kStepOutput) {
        __m512i values;
        if (decoder.notInAlphabet(_mm512_loadu_si512(in + taken), values) != 0) {
            break;
        }
        storeStep(out + made, decoder.bytesOf(values));
    }
    return taken;
}

} // namespace nimbal::util::base64
