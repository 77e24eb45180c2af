// Encoding twenty-four bytes a step with AVX2: each 128-bit lane takes twelve
// bytes and does what the SSSE3 kernel does, a byte shuffle to spread the
// groups, two multiplies to split out the 6-bit values and a shuffle lookup
// to make characters of them.
#include "util/base64/kernels.h"
#include "util/base64/vector_tables.h"

#include <immintrin.h>

namespace nimbal::util::base64 {
namespace {

namespace tables = vector_tables;

#define NIMBAL_AVX2 __attribute__((target("avx2")))

NIMBAL_AVX2 __m256i loadTable(const tables::Table& table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// Twelve bytes into each lane, from two loads of sixteen.
NIMBAL_AVX2 __m256i loadSteps(const unsigned char* in) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Group bytes a b c become the 32-bit lane b a c b.
NIMBAL_AVX2 __m256i spreadGroups(__m256i bytes) {
    const __m256i order = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, //
                                           1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    return _mm256_shuffle_epi8(bytes, order);
}

// Once four bytes before the step can be read, one load from there puts the
// step's first twelve bytes at the top of the low lane and the next twelve
// at the bottom of the high lane: a load and an insert fewer a step.
NIMBAL_AVX2 __m256i spreadGroupsBehind(const unsigned char* in) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in - 4));
    const __m256i order =
        _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, //
                         1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    return _mm256_shuffle_epi8(bytes, order);
}

// As in the SSSE3 kernel: a high multiply brings the first and third values
// down to bit 0 of their halves, a low multiply lifts the second and fourth
// to bit 8.
NIMBAL_AVX2 __m256i splitValues(__m256i lanes) {
    const __m256i firstThird = _mm256_and_si256(lanes, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i down = _mm256_mulhi_epu16(firstThird, _mm256_set1_epi32(0x04000040));
    const __m256i secondFourth = _mm256_and_si256(lanes, _mm256_set1_epi32(0x003F03F0));
    const __m256i up = _mm256_mullo_epi16(secondFourth, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(down, up);
}

NIMBAL_AVX2 __m256i valuesToChars(__m256i values) {
    const __m256i saturated = _mm256_subs_epu8(values, _mm256_set1_epi8(tables::kEncodeSaturate));
    const __m256i pastCapitals =
        _mm256_cmpgt_epi8(values, _mm256_set1_epi8(tables::kEncodeLastCapital));
    const __m256i range = _mm256_sub_epi8(saturated, pastCapitals);
    const __m256i offsets = _mm256_shuffle_epi8(loadTable(tables::kEncodeOffsets), range);
    return _mm256_add_epi8(values, offsets);
}

NIMBAL_AVX2 void storeChars(char* out, __m256i groups) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), valuesToChars(splitValues(groups)));
}

} // namespace

// Each step reads the four bytes after the twenty-four it encodes, and every
// step but the first the four before them, which the previous one encoded.
NIMBAL_AVX2 std::size_t encodeAvx2(const unsigned char* in, std::size_t size, char* out) {
    const std::size_t steps = size >= 28 ? (size - 4) / 24 : 0;
    if (steps == 0) {
        return 0;
    }
    storeChars(out, spreadGroups(loadSteps(in)));
    for (std::size_t step = 1; step != steps; ++step) {
        storeChars(out + step * 32, spreadGroupsBehind(in + step * 24));
    }
    return steps * 24;
}

} // namespace nimbal::util::base64
