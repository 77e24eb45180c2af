/*
 * Checks the conversions between numbers and decimal text in both directions, mostly at the limits
 * of int, long and long long. Number to text must overwrite what the output string held. Text to
 * number has no way to report an error: unreadable text gives 0 and a value out of range gives the
 * nearest limit, so the tables fix those answers.
 */
#include "support/test_environment.h"

#include <NimbalBridge/util_strings.h>

#include <climits>
#include <gtest/gtest.h>

namespace {

TEST(NumberToText, PlainDecimalAtTheLimits) {
    // Shared by both loops without being cleared, so a conversion that appended would fail from
    // the first row on.
    std::string out = "held before";
    const struct {
        int value;
        const char* text;
    } ints[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& c : ints) {
        EXPECT_TRUE(utilGetNativeStringFromInt(c.value, out));
        EXPECT_EQ(out, c.text);
    }
    const struct {
        long long value;
        const char* text;
    } longLongs[] = {{0, "0"},
                     {-42, "-42"},
                     {LLONG_MAX, "9223372036854775807"},
                     {LLONG_MIN, "-9223372036854775808"}};
    for (const auto& c : longLongs) {
        EXPECT_TRUE(utilGetStringFromLongLong(c.value, out));
        EXPECT_EQ(out, c.text);
    }
}

TEST(NumberToText, LongUsesTheFullWidthOfLong) {
    std::string out = "held before";
    EXPECT_TRUE(utilGetNativeStringFromLong(-123456L, out));
    EXPECT_EQ(out, "-123456");
    EXPECT_TRUE(utilGetNativeStringFromLong(LONG_MIN, out));
    // The expected text is computed, since long has 32 bits on some platforms and 64 on others.
    EXPECT_EQ(out, std::to_string(LONG_MIN));
    EXPECT_TRUE(utilGetNativeStringFromLong(LONG_MAX, out));
    EXPECT_EQ(out, std::to_string(LONG_MAX));
}

// atoi's parse; values beyond the type stop at its limits.
TEST(TextToNumber, IntParsesLikeAtoiAndSaturates) {
    // Leading whitespace and one sign are accepted, then decimal digits up to the first other
    // character. So "0x1A" stops at the x and gives 0, "1e3" gives 1, and "+-1" has no digit after
    // its sign and gives 0.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {" 42", 42},
        {"\t\n\v\f\r 42", 42},
        {"+7", 7},
        {"-7", -7},
        {"x1", 0},
        {"12abc", 12},
        {"", 0},
        {"-", 0},
        {"+-1", 0},
        {"- 1", 0},
        {"007", 7},
        {"0x1A", 0},
        {"1e3", 1},
        {"1.9", 1},
        {"-0", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utilGetIntFromString(c.text), c.value) << "'" << c.text << "'";
        // Both int parsers run on the same table and have to agree on each row.
        EXPECT_EQ(utilGetIntFromNativeString(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST(TextToNumber, LongLongParsesLikeAtollAndSaturates) {
    // 4294967296 is 2 to the power 32; a parse that passed through 32 bits would lose it.
    const struct {
        const char* text;
        long long value;
    } cases[] = {
        {"  -12abc", -12},
        {"+9", 9},
        {"abc", 0},
        {"4294967296", 4294967296LL},
        {"9223372036854775807", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"9223372036854775808", LLONG_MAX},
        {"-9223372036854775809", LLONG_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utilGetLongLongFromString(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST(TextToNumber, StopsAtAnEmbeddedNul) {
    // The length 5 is needed to carry the NUL and the 34 into the string. The literal is split
    // because "\034" in one piece would be a single octal escape and not a NUL followed by digits.
    EXPECT_EQ(utilGetIntFromString(std::string("12\0"
                                               "34",
                                               5)),
              12);
}

} // namespace
