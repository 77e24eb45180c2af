#pragma once

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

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

constexpr std::size_t kLine = 64;

// The first `count` bytes of a register.
inline __mmask64 firstBytes(std::size_t count) {
    return count == kLine ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// For streaming stores, which write whole aligned lines: the byte order
// that makes one such line of two registers of output that lie
// `misalignment` bytes past a line's start, the last `misalignment` bytes of
// the first register and then the first bytes of the second, with one
// two-register permute (_mm512_permutex2var_epi8).
NIMBAL_AVX512 __m512i lineOrder(std::size_t misalignment) {
    alignas(64) static constexpr std::array<std::uint8_t, kLine> kIota = [] {
        std::array<std::uint8_t, kLine> iota{};
        for (unsigned i = 0; i < kLine; ++i) {
            iota[i] = static_cast<std::uint8_t>(i);
        }
        return iota;
    }();
    return _mm512_add_epi8(_mm512_load_si512(kIota.data()),
                           _mm512_set1_epi8(static_cast<char>(kLine - misalignment)));
}

} // namespace
} // namespace nimbal::util::base64
