#pragma once

#include <immintrin.h>

// What the AVX-512 VBMI kernels share.
namespace nimbal::util::base64 {
namespace {

#define NIMBAL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The unmasked forms of the byte permutes and of the multishift start from
// an undefined register, which GCC 12 warns of as uninitialised; with every
// lane selected the zero-masked forms are the same instructions.
constexpr __mmask64 kEveryByte = ~__mmask64{0};

// Byte i of the result is the byte of `table` that the low six bits of byte
// i of `index` name.
NIMBAL_AVX512 __m512i permuteBytes(__m512i index, __m512i table) {
    return _mm512_maskz_permutexvar_epi8(kEveryByte, index, table);
}

} // namespace
} // namespace nimbal::util::base64
