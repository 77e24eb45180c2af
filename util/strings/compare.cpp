#include <NimbalBridge/util_strings.h>

#include <strings.h>

int utilStringCompareCaseInsensitive(const char* a, const char* b) {
    // A null text from the host compares as the empty text.
    return ::strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "");
}
