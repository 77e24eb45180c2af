#include <NimbalBridge/logger.h>
#include <NimbalBridge/util_base64.h>

#include "util/base64/codec.h"
#include "util/native_utils_log.h"

#include <cstring>
#include <new>

namespace nimbal::util::base64 {

bool decodeTextOrLog(const char* text, std::string& decoded) {
    if (text == nullptr || !decode(text, std::strlen(text), decoded)) {
        Logger::getInstance()->logInfo(kLogComponent, "Failed to decode from base 64.");
        return false;
    }
    return true;
}

} // namespace nimbal::util::base64

using nimbal::util::kLogComponent;

// The length only has to be non-zero: the text always runs to its NUL.
bool utilEncodeDataInBase64(const char* data, int length, std::string& out) {
    if (data == nullptr || length == 0) {
        Logger::getInstance()->logInfo(kLogComponent,
                                       "Invalid arguments to utilEncodeDataInBase64.");
        return false;
    }
    try {
        nimbal::util::base64::appendEncoded(data, std::strlen(data), out);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool utilDecodeBase64Data(const char* text, int length, std::string& out) {
    if (text == nullptr || length == 0) {
        Logger::getInstance()->logInfo(kLogComponent, "Invalid arguments to utilDecodeBase64Data.");
        return false;
    }
    try {
        return nimbal::util::base64::decodeTextOrLog(text, out);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
