// Encoding twelve bytes a step with SSSE3: a byte shuffle puts each group's
// bytes where two 16-bit multiplies can shift its four 6-bit values into
// bytes of their own, and a shuffle lookup turns the values into characters.
#include "util/base64/kernels.h"
#include "util/base64/vector_tables.h"

#include <immintrin.h>

namespace nimbal::util::base64 {
namespace {

namespace tables = vector_tables;

#define NIMBAL_SSSE3 __attribute__((target("ssse3")))

NIMBAL_SSSE3 __m128i loadTable(const tables::Table& table) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data()));
}

// Group bytes a b c (in memory order) become the 32-bit lane b a c b: the
// low half then holds a above b, the high half b above c.
NIMBAL_SSSE3 __m128i spreadGroups(__m128i bytes) {
    const __m128i order = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    return _mm_shuffle_epi8(bytes, order);
}

// The first and third values sit at bits 10-15 of the low half and 6-11 of
// the high half: a high multiply by 2^6 and 2^10 brings them down to bit 0.
// The second and fourth sit at bits 4-9 and 0-5: a low multiply by 2^4 and
// 2^8 lifts them to bit 8, the second byte of each half.
NIMBAL_SSSE3 __m128i splitValues(__m128i lanes) {
    const __m128i firstThird = _mm_and_si128(lanes, _mm_set1_epi32(0x0FC0FC00));
    const __m128i down = _mm_mulhi_epu16(firstThird, _mm_set1_epi32(0x04000040));
    const __m128i secondFourth = _mm_and_si128(lanes, _mm_set1_epi32(0x003F03F0));
    const __m128i up = _mm_mullo_epi16(secondFourth, _mm_set1_epi32(0x01000010));
    return _mm_or_si128(down, up);
}

NIMBAL_SSSE3 __m128i valuesToChars(__m128i values) {
    const __m128i saturated = _mm_subs_epu8(values, _mm_set1_epi8(tables::kEncodeSaturate));
    const __m128i pastCapitals = _mm_cmpgt_epi8(values, _mm_set1_epi8(tables::kEncodeLastCapital));
    const __m128i range = _mm_sub_epi8(saturated, pastCapitals);
    const __m128i offsets = _mm_shuffle_epi8(loadTable(tables::kEncodeOffsets), range);
    return _mm_add_epi8(values, offsets);
}

} // namespace

// Each step loads sixteen bytes for the twelve it encodes.
NIMBAL_SSSE3 std::size_t encodeSsse3(const unsigned char* in, std::size_t size, char* out) {
    const unsigned char* const start = in;
    for (std::size_t steps = size >= 16 ? (size - 4) / 12 : 0; steps != 0; --steps) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         valuesToChars(splitValues(spreadGroups(bytes))));
        in += 12;
        out += 16;
    }
    return static_cast<std::size_t>(in - start);
}

} // namespace nimbal::util::base64
