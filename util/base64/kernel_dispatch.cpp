#include "util/base64/kernels.h"
#include "util/base64/test_seam.h"

#include <atomic>
#include <cstddef>
#include <limits>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace nimbal::util::base64 {
namespace {

constexpr Kernels kScalar{Kernel::Scalar, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The vector kernels are built for x86-64 alone; elsewhere the scalar code
// does all the work and no processor claims the x86 kernels.
#if defined(__x86_64__)
constexpr Kernels kSsse3{Kernel::Ssse3, encodeSsse3, decodeSsse3, nullptr,
                         nullptr,       nullptr,     nullptr};
constexpr Kernels kAvx2{Kernel::Avx2, encodeAvx2, decodeAvx2, nullptr, nullptr, nullptr, nullptr};
constexpr Kernels kAvx512Vbmi{Kernel::Avx512Vbmi,       encodeAvx512,          decodeAvx512,
                              encodeAvx512Streaming,    decodeAvx512Streaming, encodeTextAvx512,
                              encodeTextAvx512Streaming};

bool processorHas(Kernel kernel) {
    __builtin_cpu_init();
    switch (kernel) {
    case Kernel::Avx512Vbmi:
        return __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0;
    case Kernel::Avx2:
        return __builtin_cpu_supports("avx2") != 0;
    case Kernel::Ssse3:
        return __builtin_cpu_supports("ssse3") != 0;
    case Kernel::Scalar:
        return true;
    }
    return false;
}

const Kernels& kernelsOf(Kernel kernel) {
    switch (kernel) {
    case Kernel::Avx512Vbmi:
        return kAvx512Vbmi;
    case Kernel::Avx2:
        return kAvx2;
    case Kernel::Ssse3:
        return kSsse3;
    case Kernel::Scalar:
        break;
    }
    return kScalar;
}

// The largest data or unified cache that the deterministic cache parameters
// describe: leaf 0x8000001D on AMD (with topology extensions), leaf 4
// elsewhere. Both give each cache level as ways, partitions, line size and
// sets. The size that sysconf reports is no help: on this project's virtual
// AMD machines it names all the processor's caches together (384 MiB where
// one core sees 32).
std::size_t cacheDescriptorsLargest() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // The highest leaf, as unsigned: clang's header says int, GCC's unsigned.
    const auto highest = [](unsigned base) {
        return static_cast<unsigned>(__get_cpuid_max(base, nullptr));
    };
    unsigned leaf = 4;
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1U << 22)) != 0 &&
        highest(0x80000000) >= 0x8000001D) {
        leaf = 0x8000001D;
    } else if (highest(0) < 4) {
        return 0;
    }
    std::size_t largest = 0;
    for (unsigned index = 0; index < 16; ++index) {
        __cpuid_count(leaf, index, eax, ebx, ecx, edx);
        const unsigned type = eax & 0x1F; // 0: no more caches, 2: instructions
        if (type == 0) {
            break;
        }
        if (type == 2) {
            continue;
        }
        const std::size_t ways = (ebx >> 22) + 1;
        const std::size_t partitions = ((ebx >> 12) & 0x3FF) + 1;
        const std::size_t line = (ebx & 0xFFF) + 1;
        const std::size_t sets = std::size_t{ecx} + 1;
        const std::size_t size = ways * partitions * line * sets;
        largest = size > largest ? size : largest;
    }
    return largest;
}

const Kernels& bestKernels() {
    // Widest first, since a processor with AVX-512 VBMI passes the narrower checks too. The static
    // is initialised once even when threads race here, so later calls skip the probing.
    static const Kernels& best = processorHas(Kernel::Avx512Vbmi) ? kAvx512Vbmi
                                 : processorHas(Kernel::Avx2)     ? kAvx2
                                 : processorHas(Kernel::Ssse3)    ? kSsse3
                                                                  : kScalar;
    return best;
}
#else
bool processorHas(Kernel kernel) {
    return kernel == Kernel::Scalar;
}

std::size_t cacheDescriptorsLargest() {
    return 0;
}

const Kernels& kernelsOf(Kernel /*kernel*/) {
    return kScalar;
}

const Kernels& bestKernels() {
    return kScalar;
}
#endif

// Null until a test forces a kernel.
std::atomic<const Kernels*> forced{nullptr};

// Where the streaming kernels pay, as shares of the last-level cache,
// measured on this project's machine (AMD EPYC, Zen 5, a 32 MiB third-level
// cache shared by 15 cores; other work running beside) with
// bench/base64/crossover.sh: a string used again, every output written with
// cached stores or with streaming ones, MB/s of input, medians of 3 rounds:
//
//   input MiB   encode cached / streaming   decode cached / streaming
//      4            48,180 / 32,401             48,141 / 39,218
//      8            50,001 / 32,305             42,915 / 39,162
//     10            38,650 / 31,926             34,098 / 38,805
//     12            32,934 / 31,777             28,470 / 37,632
//     14            29,018 / 31,651             25,550 / 37,423
//     16            26,897 / 31,423             22,842 / 33,874
//     24            23,303 / 26,497             20,132 / 27,862
//
// Streaming stores write no faster than about 42 GB/s here, and the encoder
// writes four bytes for three, so it gains only once input and output
// together no longer fit the cache: from about 16 MiB of output (12 MiB of
// input). The decoder writes less, and gains from about 7 MiB of output
// (9 MiB of text).
constexpr std::size_t kEncodeShareThirtySeconds = 16;
constexpr std::size_t kDecodeShareThirtySeconds = 7;
// Where the processor describes no cache.
constexpr std::size_t kAssumedCache = std::size_t{32} << 20;

StreamingThresholds measuredThresholds() {
    const std::size_t cache = lastLevelCacheSize() != 0 ? lastLevelCacheSize() : kAssumedCache;
    return {cache / 32 * kEncodeShareThirtySeconds, cache / 32 * kDecodeShareThirtySeconds};
}

constexpr StreamingThresholds kAlwaysStreaming{0, 0};
constexpr StreamingThresholds kNeverStreaming{std::numeric_limits<std::size_t>::max(),
                                              std::numeric_limits<std::size_t>::max()};

// Null until a test forces streaming on or off.
std::atomic<const StreamingThresholds*> forcedThresholds{nullptr};

} // namespace

const Kernels& activeKernels() {
    // Relaxed order is enough: the pointer leads only to constexpr tables, so no other write has
    // to become visible with it.
    const Kernels* chosen = forced.load(std::memory_order_relaxed);
    return chosen != nullptr ? *chosen : bestKernels();
}

std::size_t lastLevelCacheSize() {
    static const std::size_t size = cacheDescriptorsLargest();
    return size;
}

const StreamingThresholds& streamingThresholds() {
    static const StreamingThresholds measured = measuredThresholds();
    const StreamingThresholds* chosen = forcedThresholds.load(std::memory_order_relaxed);
    return chosen != nullptr ? *chosen : measured;
}

} // namespace nimbal::util::base64

namespace nimbal::util::test_seam {

bool base64KernelAvailable(base64::Kernel kernel) {
    return base64::processorHas(kernel);
}

bool forceBase64Kernel(base64::Kernel kernel) {
    // A refusal leaves an earlier forced kernel in place; storing an unsupported one would make
    // the codec run instructions the processor lacks.
    if (!base64::processorHas(kernel)) {
        return false;
    }
    base64::forced.store(&base64::kernelsOf(kernel), std::memory_order_relaxed);
    return true;
}

void resetBase64Kernel() {
    base64::forced.store(nullptr, std::memory_order_relaxed);
}

void forceBase64Streaming(bool streaming) {
    base64::forcedThresholds.store(streaming ? &base64::kAlwaysStreaming : &base64::kNeverStreaming,
                                   std::memory_order_relaxed);
}

void resetBase64Streaming() {
    base64::forcedThresholds.store(nullptr, std::memory_order_relaxed);
}

} // namespace nimbal::util::test_seam
