/*
 * Checks the small string and time helpers against fixed tables or, for the clock, against
 * readings taken around the call. The output strings start with old text, so a helper that appends
 * or leaves its output alone is caught.
 */
#include "support/test_environment.h"

#include <NimbalBridge/util_strings.h>

#include <ctime>
#include <gtest/gtest.h>
#include <sys/time.h>

namespace {

using CopyFunction = bool (*)(const char*, std::string&);

TEST(StringCopies, NativeTextIsCopiedUpToItsNulAndReplacesTheOutput) {
    // Both functions have the same signature and must behave alike, so one loop runs the same
    // checks on each.
    for (const CopyFunction copy :
         {&utilGetStringFromNativeString, &utilGetNativeStringFromArray}) {
        std::string out = "held before";
        // A plain pointer carries no length, so the copy has to end at the first NUL and "tail" is
        // dropped.
        EXPECT_TRUE(copy("h\xc3\xa9llo\0tail", out));
        EXPECT_EQ(out, "h\xc3\xa9llo");
        EXPECT_TRUE(copy("", out));
        EXPECT_EQ(out, "");
    }
}

TEST(StringCopies, NullNativeTextGivesTheEmptyText) {
    for (const CopyFunction copy :
         {&utilGetStringFromNativeString, &utilGetNativeStringFromArray}) {
        std::string out = "held before";
        EXPECT_TRUE(copy(nullptr, out));
        EXPECT_EQ(out, "");
    }
}

TEST(StringCopies, StringToNativeKeepsEveryByte) {
    // The length of 4 keeps the NUL in the middle. The last byte, 0xff, is never valid in UTF-8,
    // so a copy that decoded the text would fail here.
    const std::string in("a\0b\xff", 4);
    std::string out = "held before";
    EXPECT_TRUE(utilGetNativeStringFromString(in, out));
    EXPECT_EQ(out, in);
}

TEST(BaseName, FollowsThePosixRules) {
    // Slashes at the end are dropped before the last part is taken, so "a//b//" gives "b". A path
    // of nothing but slashes gives "/", and an empty one ".".
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"/a/b/", "b"},  {"/", "/"},       {"", "."},         {"name", "name"}, {"/a/b", "b"},
        {"a//b//", "b"}, {"//", "/"},      {"/a", "a"},       {".", "."},       {"..", ".."},
        {"a/b/.", "."},  {"///x///", "x"}, {"/a/b c", "b c"},
    };
    for (const auto& c : cases) {
        const std::string path = c.path;
        std::string out = "held before";
        EXPECT_TRUE(utilGetFilePathBaseName(path, out)) << c.path;
        EXPECT_EQ(out, c.base) << "path '" << c.path << "'";
        // POSIX lets basename change the text it is given, so the caller's path is checked to be
        // unharmed.
        EXPECT_EQ(path, c.path);
    }
}

TEST(CaseInsensitiveCompare, IgnoresAsciiCaseOnly) {
    // A null pointer counts as the empty text: it equals "" and comes before "a".
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"ABC", "abc", 0},
        {"abc", "abd", -1},
        {"abd", "ABC", 1},
        {"", "", 0},
        {"a", "", 1},
        {"", "a", -1},
        {"abc", "abcd", -1},
        {"Z", "a", 1},                // compared as lower case: z after a
        {"\xc3\x89", "\xc3\xa9", -1}, // É and é differ: not ASCII letters
        {nullptr, "", 0},
        {"", nullptr, 0},
        {nullptr, "a", -1},
    };
    for (const auto& c : cases) {
        const int result = utilStringCompareCaseInsensitive(c.a, c.b);
        // Only the sign of the result is compared, not its size: 5 becomes 1 - 0 = 1, and -3
        // becomes 0 - 1 = -1.
        const int sign = (result > 0) - (result < 0);
        EXPECT_EQ(sign, c.sign) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
}

// gettimeofday's seconds, as the call reads them: time() is the kernel's
// coarse clock, which can lag a moment behind.
long long wallClockSeconds() {
    struct timeval now {};
    ::gettimeofday(&now, nullptr);
    return static_cast<long long>(now.tv_sec);
}

// The call is bracketed because a second may end between two readings. With 99, 100 and 100 both
// checks hold, where a test for equality with the first reading would fail.
TEST(CurrentTime, IsTheWallClockInWholeSeconds) {
    const long long before = wallClockSeconds();
    const long long now = utilGetCurrTime();
    const long long after = wallClockSeconds();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

} // namespace
