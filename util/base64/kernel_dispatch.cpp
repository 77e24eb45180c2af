/*
 * Chooses the pair of encode and decode kernels the codec runs. A forced choice wins; otherwise
 * the widest kernels the processor supports are found on first use and kept. The test seam sets
 * the choice through one atomic pointer shared by all threads, so a forced kernel holds for the
 * whole process until it is reset or replaced.
 */
#include "util/base64/kernels.h"
#include "util/base64/test_seam.h"

#include <atomic>

namespace nimbal::util::base64 {
namespace {

constexpr Kernels kScalar{Kernel::Scalar, nullptr, nullptr};

// The vector kernels are built for x86-64 alone; elsewhere the scalar code
// does all the work and no processor claims the x86 kernels.
#if defined(__x86_64__)
constexpr Kernels kSsse3{Kernel::Ssse3, encodeSsse3, decodeSsse3};
constexpr Kernels kAvx2{Kernel::Avx2, encodeAvx2, decodeAvx2};
constexpr Kernels kAvx512Vbmi{Kernel::Avx512Vbmi, encodeAvx512, decodeAvx512};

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

const Kernels& kernelsOf(Kernel /*kernel*/) {
    return kScalar;
}

const Kernels& bestKernels() {
    return kScalar;
}
#endif

// Null until a test forces a kernel.
std::atomic<const Kernels*> forced{nullptr};

} // namespace

const Kernels& activeKernels() {
    // Relaxed order is enough: the pointer leads only to constexpr tables, so no other write has
    // to become visible with it.
    const Kernels* chosen = forced.load(std::memory_order_relaxed);
    return chosen != nullptr ? *chosen : bestKernels();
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

} // namespace nimbal::util::test_seam
