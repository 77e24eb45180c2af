// Decodes arbitrary bytes with the fast decoder, on each kernel this
// processor has, and with the rule-by-rule reference, and stops at the first
// difference. Every input is also encoded on each kernel, must match the
// scalar encoding and must decode back to itself. The input up to its first
// NUL goes the NUL-terminated ways too (measured as it is encoded or decoded,
// into strings with room and without), with cached and with streaming
// stores.
#include "util/base64/codec.h"
#include "util/base64/kernels.h"
#include "util/base64/test_seam.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The NUL-terminated text into strings with room and without, empty and not.
void requireTextSameAsReference(const char* text) {
    const std::size_t size = std::strlen(text);
    for (const char* start : {"", "kept"}) {
        for (const std::size_t room : {std::size_t{0}, 2 * size + 64}) {
            std::string fast = start;
            fast.reserve(room);
            std::string reference = start;
            const bool fastOk = nimbal::util::base64::decodeText(text, fast);
            const bool referenceOk = nimbal::util::base64::decodeReference(text, size, reference);
            if (fastOk != referenceOk || fast != reference) {
                std::abort();
            }
        }
    }
}

void requireTextEncoding(const char* text, const std::string& scalarEncoding) {
    for (const std::size_t room : {std::size_t{0}, scalarEncoding.size() + 64}) {
        std::string encoded = "kept";
        encoded.reserve(encoded.size() + room);
        nimbal::util::base64::appendEncodedText(text, encoded);
        if (encoded.compare(0, 4, "kept") != 0 ||
            encoded.compare(4, std::string::npos, scalarEncoding) != 0) {
            std::abort();
        }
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
    // The input as a NUL-terminated text, in storage of its own length, so
    // that the address sanitizer sees any read past the NUL (but for the
    // kernel that measures the text itself, which may read on within the
    // page and is not watched).
    const std::string owned(text, size);
    const std::string textEncoding = scalarEncoding(owned.c_str(), std::strlen(owned.c_str()));
    for (const bool streaming : {false, true}) {
        nimbal::util::test_seam::forceBase64Streaming(streaming);
        for (const Kernel kernel :
             {Kernel::Scalar, Kernel::Ssse3, Kernel::Avx2, Kernel::Avx512Vbmi}) {
            if (!nimbal::util::test_seam::forceBase64Kernel(kernel)) {
                continue;
            }
            requireSameAsReference(text, size, "");
            requireSameAsReference(text, size, "kept");
            requireRoundTrip(text, size, expected);
            requireTextSameAsReference(owned.c_str());
            requireTextEncoding(owned.c_str(), textEncoding);
        }
    }
    nimbal::util::test_seam::resetBase64Kernel();
    nimbal::util::test_seam::resetBase64Streaming();
    return 0;
}
