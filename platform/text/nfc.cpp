#include "platform/text/nfc.h"

#include <cstdlib>
#include <memory>
#include <utf8proc.h>

namespace nimbal::platform {
namespace {

struct FreeDeleter {
    void operator()(utf8proc_uint8_t* p) const { std::free(p); }
};

} // namespace

bool composeNfc(const char* utf8, std::string& out) {
    // utf8proc answers null both for invalid UTF-8 and for a failed
    // allocation; either way there is no composed text to hand back.
    const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> composed(
        utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(utf8)));
    if (!composed) {
        return false;
    }
    out = reinterpret_cast<const char*>(composed.get());
    return true;
}

} // namespace nimbal::platform
