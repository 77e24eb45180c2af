// Decodes arbitrary bytes with the fast decoder, on each kernel this
// processor has, and with the rule-by-rule reference, and stops at the first
// difference. Every input is also encoded on each kernel, must match the
// scalar encoding and must decode back to itself.
#include "util/base64/codec.h"
#include "util/base64/kernels.h"
#include "util/base64/test_seam.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void requireSameAsReference(const char* text, std::size_t size, const std::string& start) {
    std::string fast = start;
    std::string reference = start;
    const bool fastOk = nimbal::util::base64::decode(text, size, fast);
    const bool referenceOk = nimbal::util::base64::decodeReference(text, size, reference);
    if (fastOk != referenceOk || fast != reference) {
        std::abort();
    }
}

void requireRoundTrip(const char* data, std::size_t size, const std::string& scalarEncoding) {
    std::string encoded;
    nimbal::util::base64::appendEncoded(data, size, encoded);
    std::string decoded;
    if (encoded != scalarEncoding ||
        !nimbal::util::base64::decode(encoded.data(), encoded.size(), decoded) ||
        decoded != std::string(data, size)) {
        std::abort();
    }
}

std::string scalarEncoding(const char* data, std::size_t size) {
    nimbal::util::test_seam::forceBase64Kernel(nimbal::util::base64::Kernel::Scalar);
    std::string encoded;
    nimbal::util::base64::appendEncoded(data, size, encoded);
    if (encoded.size() != (size + 2) / 3 * 4) {
        std::abort();
    }
    return encoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using nimbal::util::base64::Kernel;
    const auto* text = reinterpret_cast<const char*>(data);
    const std::string expected = scalarEncoding(text, size);
    for (const Kernel kernel : {Kernel::Scalar, Kernel::Ssse3, Kernel::Avx2, Kernel::Avx512Vbmi}) {
        if (!nimbal::util::test_seam::forceBase64Kernel(kernel)) {
            continue;
        }
        requireSameAsReference(text, size, "");
        requireSameAsReference(text, size, "kept");
        requireRoundTrip(text, size, expected);
    }
    nimbal::util::test_seam::resetBase64Kernel();
    return 0;
}
