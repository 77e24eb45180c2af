#pragma once

#include <cstddef>

// The vector kernels behind the codec's fast path. Each does only the plain
// bulk of the work, whole vectors at a time, and leaves the rest of the input
// to the scalar code, which stays the fallback on every processor.
namespace nimbal::util::base64 {

enum class Kernel { Scalar, Ssse3, Avx2, Avx512Vbmi };

// Encodes whole steps of 12 (SSSE3), 24 (AVX2) or 48 (AVX-512 VBMI) bytes while a whole vector
// can still be loaded from `in`; returns how many bytes it took, a multiple
// of 3 whose characters (4 for every 3) are at `out`. It reads at most
// kEncodeReadBeyond bytes beyond those it takes, so of `size` bytes it
// takes no more than `size - kEncodeReadBeyond`.
inline constexpr std::size_t kEncodeReadBeyond = 4;
using EncodeKernel = std::size_t (*)(const unsigned char* in, std::size_t size, char* out);

// Decodes whole vectors of 16 (SSSE3), 32 (AVX2) or 64 (AVX-512 VBMI) characters for as long as
// each holds only characters of the alphabet, and stops before the first
// vector with any other byte, so that skipped bytes, "=" and the other taken
// characters always reach the rule-by-rule path. Returns how many characters
// it took, a multiple of 4 whose bytes (3 for every 4) are at `out`. Each
// vector stores a whole vector's width of bytes (the AVX-512 kernel masks its
// stores to the 48 it makes), so the kernel decodes only while that many
// bytes of `room` are left.
using DecodeKernel = std::size_t (*)(const unsigned char* in, std::size_t size, char* out,
                                     std::size_t room);

// Encodes the NUL-terminated `text` in whole groups, up to its NUL or to
// `limit` bytes, whichever comes first; returns how many bytes it took, a
// multiple of 3 whose characters are at `out`. Where the NUL lies within the
// limit, one or two bytes are left before it at most. It measures the text
// as it goes, so that the bytes are read from memory once, and reads on past
// the text's NUL only within the page that holds it, as the C library's own
// strlen does.
using EncodeTextKernel = std::size_t (*)(const unsigned char* text, std::size_t limit, char* out);

struct Kernels {
    Kernel kind;
    EncodeKernel encode; // null for the scalar code alone
    DecodeKernel decode; // null for the scalar code alone
    // The same work with streaming stores, which write whole cache lines
    // around the caches: for outputs larger than the caches keep (see
    // streamingThresholds()). Null where the kernel has none.
    EncodeKernel encodeStreaming;
    DecodeKernel decodeStreaming;
    // Null where the text is measured a piece at a time with strnlen first.
    EncodeTextKernel encodeText;
    EncodeTextKernel encodeTextStreaming;
};

// The kernels for this processor, or those a test has forced.
const Kernels& activeKernels();

// From how many output bytes on each operation streams its stores. Larger
// outputs than the last-level cache holds beside their input gain from
// streaming stores, which neither read each line before writing it nor evict
// the input; smaller ones lose, as the output no longer stays in the cache.
struct StreamingThresholds {
    std::size_t encode;
    std::size_t decode;
};

// For this processor, from the size of its last-level cache; or those a
// test has forced.
const StreamingThresholds& streamingThresholds();

// The last-level cache of this processor as its cache descriptors give it
// (CPUID), in bytes; 0 where they give none.
std::size_t lastLevelCacheSize();

std::size_t encodeSsse3(const unsigned char* in, std::size_t size, char* out);
std::size_t encodeAvx2(const unsigned char* in, std::size_t size, char* out);
std::size_t decodeSsse3(const unsigned char* in, std::size_t size, char* out, std::size_t room);
std::size_t decodeAvx2(const unsigned char* in, std::size_t size, char* out, std::size_t room);
std::size_t encodeAvx512(const unsigned char* in, std::size_t size, char* out);
std::size_t decodeAvx512(const unsigned char* in, std::size_t size, char* out, std::size_t room);
std::size_t encodeAvx512Streaming(const unsigned char* in, std::size_t size, char* out);
std::size_t decodeAvx512Streaming(const unsigned char* in, std::size_t size, char* out,
                                  std::size_t room);
std::size_t encodeTextAvx512(const unsigned char* text, std::size_t limit, char* out);
std::size_t encodeTextAvx512Streaming(const unsigned char* text, std::size_t limit, char* out);

} // namespace nimbal::util::base64
