/*
 * Runs utilStrCpy through a table of sizes and sources, and checks its result, the bytes it wrote
 * and the lines it logged. Each case fills the buffer with a marker byte first, so a write past
 * the expected text shows up. A separate test covers null pointers and which complaint wins when
 * the lengths are bad too.
 */
#include "support/test_environment.h"
#include "util_files/tamis_log.h"

#include <NimbalBridge/util_strings.h>

#include <array>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr const char* kNullMessage = "srcPtr or dstPtr is NULL";
constexpr const char* kZeroMessage = "destination or source length is zero";
constexpr const char* kSmallMessage =
    "Failed to Copy SrcStr to DestStr, error: destination buffer is small";

// No source text in the table holds this character, so a byte that still has it was not
// overwritten by a copy.
constexpr char kUntouched = 'Z';
// Must be at least the largest dstSize in the table, or the copy itself could run past the array.
constexpr std::size_t kBuffer = 8;

struct CopyCase {
    const char* name;
    int dstSize;
    const char* src;
    int srcLen;
    bool copied;
    const char* dstAfter; // null: the destination is never written
    const char* message;  // null: nothing is logged
};

// dstSize counts the NUL: size 4 takes "abc" whole, but "abcd" is cut to "abc" and gives false.
// srcLen only has to be positive, as "abcdef" with a srcLen of 2 is still copied in full. That is
// why the empty source passes 1 and not 0.
const CopyCase kCases[] = {
    {"fits with its NUL", 4, "abc", 3, true, "abc", nullptr},
    {"one byte too long", 4, "abcd", 4, false, "abc", kSmallMessage},
    {"far too long", 4, "abcdefgh", 8, false, "abc", kSmallMessage},
    {"room for the NUL only", 1, "a", 1, false, "", kSmallMessage},
    {"empty source", 1, "", 1, true, "", nullptr},
    {"srcLen plays no part in the copy", 8, "abcdef", 2, true, "abcdef", nullptr},
    {"srcLen beyond the source", 8, "ab", 100, true, "ab", nullptr},
    {"zero dstSize", 0, "abc", 3, false, nullptr, kZeroMessage},
    {"zero srcLen", 4, "abc", 0, false, nullptr, kZeroMessage},
    {"negative dstSize", -1, "abc", 3, false, nullptr, kZeroMessage},
    {"negative srcLen", 4, "abc", -5, false, nullptr, kZeroMessage},
    {"most negative dstSize", INT_MIN, "abc", 3, false, nullptr, kZeroMessage},
};

TEST(BoundedCopy, CopiesWholeOrTruncatesAndSaysWhy) {
    for (const CopyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::array<char, kBuffer> dst;
        dst.fill(kUntouched);
        // Made anew for each case and before the call, so that lines of earlier cases do not
        // count.
        const nimbal::test::TamisLog log;

        EXPECT_EQ(utilStrCpy(dst.data(), c.dstSize, c.src, c.srcLen), c.copied);

        // EXPECT_STREQ stops at the NUL, so the bytes behind it are checked one by one. For "abc",
        // 4 bytes count as written and bytes 4 to 7 must be untouched; with a null dstAfter all 8
        // must be.
        std::size_t written = 0;
        if (c.dstAfter != nullptr) {
            EXPECT_STREQ(dst.data(), c.dstAfter);
            written = std::strlen(c.dstAfter) + 1;
        }
        for (std::size_t i = written; i < kBuffer; ++i) {
            EXPECT_EQ(dst[i], kUntouched) << "byte " << i << " was written";
        }
        if (c.message != nullptr) {
            EXPECT_TRUE(log.has("ERROR", c.message));
        } else {
            EXPECT_FALSE(log.hasUtilLines());
        }
    }
}

TEST(BoundedCopy, NullPointersAreRefusedBeforeTheLengths) {
    std::array<char, kBuffer> dst;
    dst.fill(kUntouched);
    {
        const nimbal::test::TamisLog log;
        // The source is null and both lengths are zero, so either complaint would fit. Only the
        // one about the pointers may be logged.
        EXPECT_FALSE(utilStrCpy(dst.data(), 0, nullptr, 0));
        EXPECT_TRUE(log.has("ERROR", kNullMessage));
        EXPECT_FALSE(log.has("ERROR", kZeroMessage));
    }
    {
        const nimbal::test::TamisLog log;
        EXPECT_FALSE(utilStrCpy(nullptr, 4, "abc", 3));
        EXPECT_TRUE(log.has("ERROR", kNullMessage));
    }
    for (const char byte : dst) {
        EXPECT_EQ(byte, kUntouched);
    }
}

} // namespace
