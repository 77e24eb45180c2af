// Encoding forty-eight bytes a step with AVX-512 VBMI: one byte permute
// spreads the sixteen groups over 32-bit lanes, one multishift pulls each
// 6-bit value into a byte of its own, and a second byte permute looks the
// values up in the alphabet, all sixty-four characters of which fit one
// register.
#include "util/base64/avx512_permute.h"
#include "util/base64/kernels.h"

#include <immintrin.h>

#include <array>
#include <cstdint>

namespace nimbal::util::base64 {
namespace {

constexpr std::size_t kStepInput = 48;
constexpr std::size_t kStepOutput = 64;
constexpr __mmask8 kEveryWord = 0xFF; // all eight 64-bit words

// Group bytes a b c become the 32-bit lane b a c b, as in the other kernels:
// the low half then holds a above b, the high half b above c.
using ByteOrder = std::array<std::uint8_t, kStepOutput>;

constexpr ByteOrder makeSpreadOrder() {
    ByteOrder order{};
    for (unsigned group = 0; group < 16; ++group) {
        order[group * 4] = static_cast<std::uint8_t>(group * 3 + 1);
        order[group * 4 + 1] = static_cast<std::uint8_t>(group * 3);
        order[group * 4 + 2] = static_cast<std::uint8_t>(group * 3 + 2);
        order[group * 4 + 3] = static_cast<std::uint8_t>(group * 3 + 1);
    }
    return order;
}

alignas(64) constexpr ByteOrder kSpreadOrder = makeSpreadOrder();

// Where each value starts in its 64-bit word: the first at bit 10 of the low
// half and the second at bit 4, the third at bit 6 and the fourth at bit 0
// of the high half. The two bits above each value that the shift brings
// along are left for the lookup, which reads only six.
NIMBAL_AVX512 __m512i valueShifts() {
    return _mm512_set1_epi64(0x3036242A1016040A);
}

// The step's forty-eight bytes, read as thirty-two (into both halves) and
// sixteen (into the third quarter); the fourth quarter is never looked at. A
// masked load would read no more either, but where it crosses cache lines
// it took twice as long on large inputs.
NIMBAL_AVX512 __m512i loadStep(const unsigned char* in) {
    const __m512i first = _mm512_maskz_broadcast_i64x4(
        kEveryWord, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
    return _mm512_inserti32x4(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)), 2);
}

alignas(64) constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

// The kernel reads nothing beyond what it takes; like the others it leaves the
// last kEncodeReadBeyond bytes it is given, which may lie past those the
// caller wants encoded.
NIMBAL_AVX512 std::size_t encodeAvx512(const unsigned char* in, std::size_t size, char* out) {
    const __m512i order = _mm512_load_si512(kSpreadOrder.data());
    const __m512i shifts = valueShifts();
    const __m512i chars = _mm512_load_si512(kAlphabet);
    const std::size_t steps =
        size >= kEncodeReadBeyond ? (size - kEncodeReadBeyond) / kStepInput : 0;
    for (std::size_t step = 0; step != steps; ++step) {
        const __m512i lanes = permuteBytes(order, loadStep(in + step * kStepInput));
        const __m512i values = _mm512_maskz_multishift_epi64_epi8(kEveryByte, shifts, lanes);
        _mm512_storeu_si512(out + step * kStepOutput, permuteBytes(values, chars));
    }
    return steps * kStepInput;
}

} // namespace nimbal::util::base64
