// Decoding sixteen characters a step with SSSE3. Two shuffle lookups by the
// low and the high nibble tell the alphabet's characters from every other
// byte, a third gives the offset from character to value, and two
// multiply-adds pack four 6-bit values into three bytes.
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

NIMBAL_SSSE3 __m128i highNibbles(__m128i chars) {
    return _mm_and_si128(_mm_srli_epi32(chars, 4), _mm_set1_epi8(0x0F));
}

// Whether all sixteen characters are in the alphabet.
NIMBAL_SSSE3 bool allPlain(__m128i chars, __m128i high) {
    const __m128i low = _mm_and_si128(chars, _mm_set1_epi8(0x0F));
    const __m128i rejects = _mm_shuffle_epi8(loadTable(tables::kLowNibbleRejects), low);
    const __m128i rows = _mm_shuffle_epi8(loadTable(tables::kHighNibbleRows), high);
    const __m128i clash = _mm_and_si128(rejects, rows);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(clash, _mm_setzero_si128())) == 0xFFFF;
}

NIMBAL_SSSE3 __m128i charsToValues(__m128i chars, __m128i high) {
    const __m128i slash = _mm_cmpeq_epi8(chars, _mm_set1_epi8('/'));
    const __m128i index = _mm_add_epi8(high, slash);
    return _mm_add_epi8(chars, _mm_shuffle_epi8(loadTable(tables::kDecodeOffsets), index));
}

// Each 32-bit lane of four values becomes 24 bits, first value highest, and
// its three bytes are moved to the front in memory order.
NIMBAL_SSSE3 __m128i packValues(__m128i values) {
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    return _mm_shuffle_epi8(groups, order);
}

} // namespace

NIMBAL_SSSE3 std::size_t decodeSsse3(const unsigned char* in, std::size_t size, char* out,
                                     std::size_t room) {
    std::size_t taken = 0;
    std::size_t made = 0;
    for (; size - taken >= 16 && room - made >= 16; taken += 16, made += 12) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + taken));
        const __m128i high = highNibbles(chars);
        if (!allPlain(chars, high)) {
            break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + made),
                         packValues(charsToValues(chars, high)));
    }
    return taken;
}

} // namespace nimbal::util::base64
