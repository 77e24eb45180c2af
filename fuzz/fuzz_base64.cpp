// Decodes arbitrary bytes with the table-driven decoder and with the
// rule-by-rule reference and stops at the first difference. Every input is
// also encoded and must decode back to itself.
#include "util/base64_codec.h"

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

void requireRoundTrip(const char* data, std::size_t size) {
    std::string encoded;
    nimbal::util::base64::appendEncoded(data, size, encoded);
    std::string decoded;
    if (encoded.size() != (size + 2) / 3 * 4 ||
        !nimbal::util::base64::decode(encoded.data(), encoded.size(), decoded) ||
        decoded != std::string(data, size)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    requireSameAsReference(text, size, "");
    requireSameAsReference(text, size, "kept");
    requireRoundTrip(text, size);
    return 0;
}
