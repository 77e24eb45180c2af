#include <NimbalBridge/util_base64.h>
#include <NimbalBridge/util_files.h>

#include "util/base64/codec.h"

#include <climits>
#include <new>

// A null text cannot decode: it gets the same report and result as a text
// that does not decode, and no file is written.
bool utilDecodeBase64AndCreateFileWithData(const char* text, int /*length*/,
                                           const std::string& path) {
    std::string bytes;
    try {
        if (!nimbal::util::base64::decodeTextOrLog(text, bytes)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The file writer takes an int count; more bytes than that cannot be
    // written whole, so nothing is written.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return utilCreateFileWithData(bytes.data(), static_cast<int>(bytes.size()), path);
}
