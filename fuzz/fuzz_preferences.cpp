// Reads arbitrary bytes as a preference file, the way the broker check does:
// the nesting check, libplist's parse and the key lookup. A preference file is
// the user's to write, so no input may crash, hang or leak; a string that
// comes back must be free of NULs, since callers treat it as a path.
#include "platform/desktop/preferences.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const auto value = nimbal::platform::preferenceValueInContent(content, "OrvaneIPCBroker");
    if (value && value->text.find('\0') != std::string::npos) {
        std::abort();
    }
    return 0;
}
