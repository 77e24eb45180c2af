#include "logging/reading/byte_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zuda::reading::escapeBytes;
using zuda::reading::EscapeSet;

// The last C1 control goes to a terminal escaped like the others; the first
// character after the block, a no-break space, goes as it is.
TEST(ByteEscapeBounds, TheC1BlockEndsAtU009F) {
    EXPECT_EQ(escapeBytes("\xc2\x9f", EscapeSet::InvalidUtf8AndControls), "\\xc2\\x9f");
    EXPECT_EQ(escapeBytes("\xc2\xa0", EscapeSet::InvalidUtf8AndControls), "\xc2\xa0");
}

} // namespace
