// Decoding thirty-two characters a step with AVX2: each 128-bit lane checks,
// translates and packs sixteen characters as the SSSE3 kernel does, and a
// final permute closes the gap between the lanes' twelve bytes.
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

NIMBAL_AVX2 __m256i highNibbles(__m256i chars) {
    return _mm256_and_si256(_mm256_srli_epi32(chars, 4), _mm256_set1_epi8(0x0F));
}

// Whether all thirty-two characters are in the alphabet.
NIMBAL_AVX2 bool allPlain(__m256i chars, __m256i high) {
    const __m256i low = _mm256_and_si256(chars, _mm256_set1_epi8(0x0F));
    const __m256i rejects = _mm256_shuffle_epi8(loadTable(tables::kLowNibbleRejects), low);
    const __m256i rows = _mm256_shuffle_epi8(loadTable(tables::kHighNibbleRows), high);
    return _mm256_testz_si256(rejects, rows) != 0;
}

NIMBAL_AVX2 __m256i charsToValues(__m256i chars, __m256i high) {
    const __m256i slash = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'));
    const __m256i index = _mm256_add_epi8(high, slash);
    return _mm256_add_epi8(chars, _mm256_shuffle_epi8(loadTable(tables::kDecodeOffsets), index));
}

// Each lane's twelve bytes go to its front, and the permute puts the high
// lane's right after the low lane's.
NIMBAL_AVX2 __m256i packValues(__m256i values) {
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i order =
        _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, //
                         2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i packed = _mm256_shuffle_epi8(groups, order);
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

} // namespace

NIMBAL_AVX2 std::size_t decodeAvx2(const unsigned char* in, std::size_t size, char* out,
                                   std::size_t room) {
    std::size_t taken = 0;
    std::size_t made = 0;
    for (; size - taken >= 32 && room - made >= 32; taken += 32, made += 24) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + taken));
        const __m256i high = highNibbles(chars);
        if (!allPlain(chars, high)) {
            break;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + made),
                            packValues(charsToValues(chars, high)));
    }
    return taken;
}

} // namespace nimbal::util::base64
