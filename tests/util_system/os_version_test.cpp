/*
 * Checks how version texts are parsed, how versions compare, how the current version is taken from
 * the kernel release, and that the language call and the pool tokens behave. Tests of the current
 * version either compare it with uname or put a pretended release in place, and read the log to
 * see what was reported. The global operator new and delete are replaced for the whole test
 * program, but they count only on a thread that has switched counting on, which the pool test
 * does.
 */
#include "util_files/tamis_log.h"

#include <NimbalBridge/util_system_info.h>

#include "platform/machine/os_version.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sstream>
#include <sys/utsname.h>
#include <tuple>

// The blocks that operator new hands out and delete takes back on this
// thread while a count runs: the pool tokens are such blocks, and nothing
// else says whether a release freed one.
namespace {
// Both are per thread, so allocations made by other threads during a count do not disturb it.
thread_local bool countingBlocks = false;
thread_local long liveBlocks = 0;
} // namespace

void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    // malloc(0) may return null, which the callers would take for exhausted memory, so an empty
    // request asks for one byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    liveBlocks += countingBlocks && block != nullptr ? 1 : 0;
    return block;
}

void* operator new(std::size_t size) {
    // Going through the nothrow form counts the block once, in one place.
    void* block = operator new(size, std::nothrow);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void operator delete(void* block) noexcept {
    // This also subtracts a block that was allocated before the count began, so the counted
    // stretch must free only what it allocated itself.
    liveBlocks -= countingBlocks && block != nullptr ? 1 : 0;
    std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept {
    operator delete(block);
}

// GoogleTest compares and prints versions through this operator and the one below, which it finds
// by argument-dependent lookup. Inside the unnamed namespace they would not be found.
bool operator==(const os_version& a, const os_version& b) {
    return a.major == b.major && a.minor == b.minor && a.bugFix == b.bugFix;
}

std::ostream& operator<<(std::ostream& out, const os_version& v) {
    return out << v.major << "." << v.minor << "." << v.bugFix;
}

namespace {

using nimbal::test::TamisLog;
namespace seam = nimbal::platform::test_seam;

TEST(OsVersionString, ReadsUpToThreeNumbersAsAtolDoes) {
    // Empty fields are skipped: "10..5" gives 10, 5, 0 and ".10.6" gives 10, 6, 0. A field without
    // a leading number keeps its place as 0, so "b10.x.7" gives 0, 0, 7. Text after a number is
    // dropped up to the next dot, and so is anything after the third field.
    const std::tuple<const char*, os_version> cases[] = {
        {"10.6.8", {10, 6, 8}},
        {"10.7", {10, 7, 0}},
        {"10", {10, 0, 0}},
        {"", {0, 0, 0}},
        {"10.6.8.1", {10, 6, 8}},
        {".10.6", {10, 6, 0}},
        {"10.6b.3", {10, 6, 3}},
        {"abc", {0, 0, 0}},
        {"10..5", {10, 5, 0}},
        {"10.5.", {10, 5, 0}},
        {"...", {0, 0, 0}},
        {" 11.-2.+3", {11, -2, 3}},
        {"b10.x.7", {0, 0, 7}},
        // Beyond 32 bits a field is held at the end of its range.
        {"99999999999.-99999999999.2147483647", {2147483647, -2147483647 - 1, 2147483647}},
    };
    for (const auto& [text, expected] : cases) {
        // Starting at -1 shows that all three fields are written, even for an empty text, where
        // each must become 0.
        os_version version{-1, -1, -1};
        EXPECT_TRUE(utilGetOSVersionFromOSVersionString(text, version)) << text;
        EXPECT_EQ(version, expected) << '"' << text << '"';
    }
}

TEST(OsVersionCompare, ComparesFieldByFieldNumerically) {
    // 10.10.0 against 10.9.5 would come out the other way round if the fields were compared as
    // text. 11.0.0 against 10.99.99 shows that a later field counts only when the earlier ones are
    // equal.
    const std::tuple<os_version, os_version, int> cases[] = {
        {{10, 10, 0}, {10, 9, 5}, 1},  {{10, 6, 8}, {10, 7, 0}, -1}, {{10, 6, 8}, {10, 6, 8}, 0},
        {{11, 0, 0}, {10, 99, 99}, 1}, {{10, 6, 7}, {10, 6, 8}, -1}, {{-1, 5, 5}, {0, 0, 0}, -1},
    };
    for (auto [a, b, expected] : cases) {
        EXPECT_EQ(utilCompareOSVersion(a, b), expected) << a << " vs " << b;
        EXPECT_EQ(utilCompareOSVersion(b, a), -expected) << b << " vs " << a;
    }
}

TEST(CurrentOsVersion, IsTheKernelReleaseAndIsLogged) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    os_version expected{};
    std::istringstream release(names.release);
    char dot1 = 0;
    char dot2 = 0;
    // The expected numbers are read independently of the library. From "6.1.0-27-amd64" this takes
    // 6, 1 and 0 and leaves the rest unread.
    ASSERT_TRUE(release >> expected.major >> dot1 >> expected.minor >> dot2 >> expected.bugFix)
        << names.release;
    // Without this check "3.14-2-amd64" would pass as 3, 14, 2, with the dash taken for the second
    // dot.
    ASSERT_EQ(std::string() + dot1 + dot2, "..") << names.release;
    const TamisLog log;

    os_version version{-1, -1, -1};
    ASSERT_TRUE(utilGetCurrentOSVersion(version));

    EXPECT_EQ(version, expected);
    char line[128];
    std::snprintf(line, sizeof line, "System OS Version - major = %d, minor = %d, bugFix = %d",
                  expected.major, expected.minor, expected.bugFix);
    EXPECT_TRUE(log.has("DEBUG", line));
}

TEST(CurrentOsVersion, NamesTheFirstMissingPartAndLeavesTheRecord) {
    const std::tuple<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, "Unable to retrieve OS major version"},
        {"", "Unable to retrieve OS major version"},
        {"linux", "Unable to retrieve OS major version"},
        {"6", "Unable to retrieve OS minor version"},
        {"6.x", "Unable to retrieve OS minor version"},
        {"6.1", "Unable to retrieve OS bug fix version"},
        {"6.1-rc3", "Unable to retrieve OS bug fix version"},
        {"3.14-2-amd64", "Unable to retrieve OS bug fix version"},
        {"6.1.", "Unable to retrieve OS bug fix version"},
    };
    for (const auto& [release, message] : cases) {
        seam::pretendKernelRelease(release);
        const TamisLog log;
        os_version version{1, 2, 3};
        EXPECT_FALSE(utilGetCurrentOSVersion(version)) << release.value_or("(none)");
        EXPECT_EQ(version, (os_version{1, 2, 3}));
        EXPECT_TRUE(log.has("FATAL", message)) << release.value_or("(none)");
        // The search stops at the first missing part: "linux" has no minor number either, yet only
        // the major one is reported.
        EXPECT_EQ(log.newLines().size(), 1U) << release.value_or("(none)");
    }
    // The loop uses EXPECT rather than ASSERT, because an ASSERT would return from the test before
    // this call and leave the pretended release in place for later tests.
    seam::stopPretendingKernelRelease();
}

TEST(CurrentOsVersion, ReadsTheLeadingNumbersOfAReleaseHeldWithin32Bits) {
    const std::tuple<const char*, os_version, const char*> cases[] = {
        {"6.1.0-27-amd64", {6, 1, 0}, "major = 6, minor = 1, bugFix = 0"},
        {"3.14.2-amd64", {3, 14, 2}, "major = 3, minor = 14, bugFix = 2"},
        {"99999999999.1.99999999999999999999999",
         {2147483647, 1, 2147483647},
         "major = 2147483647, minor = 1, bugFix = 2147483647"},
    };
    for (const auto& [release, expected, logged] : cases) {
        seam::pretendKernelRelease(release);
        const TamisLog log;
        os_version version{-1, -1, -1};
        EXPECT_TRUE(utilGetCurrentOSVersion(version)) << release;
        EXPECT_EQ(version, expected) << release;
        EXPECT_TRUE(log.has("DEBUG", std::string("System OS Version - ") + logged)) << release;
    }
    seam::stopPretendingKernelRelease();
}

TEST(KernelRelease, ANumberIsReadOnlyAfterTheDotEndingTheOneBefore) {
    // Parsing is stricter here than for version strings: a leading space, a sign or an empty field
    // ends it. In "3.14-2-amd64" a dash follows 14, so the count is 2 and the third slot is left
    // alone.
    const std::tuple<const char*, int, std::array<long, 3>> cases[] = {
        {"6.1.0-27-amd64", 3, {6, 1, 0}},
        {"3.14-2-amd64", 2, {3, 14, -7}},
        {"6.1-rc3", 2, {6, 1, -7}},
        {"6-rc1", 1, {6, -7, -7}},
        {"6.x.1", 1, {6, -7, -7}},
        {"6..1", 1, {6, -7, -7}},
        {"6.-1.0", 1, {6, -7, -7}},
        {" 6.1.0", 0, {-7, -7, -7}},
        {"", 0, {-7, -7, -7}},
        {"5.10.0.1", 3, {5, 10, 0}},
    };
    for (const auto& [release, count, expected] : cases) {
        // No case expects -7 as a parsed number, so it marks the slots that were not written.
        long parts[3] = {-7, -7, -7};
        EXPECT_EQ(nimbal::platform::leadingVersionNumbers(release, parts), count) << release;
        EXPECT_EQ((std::array<long, 3>{parts[0], parts[1], parts[2]}), expected) << release;
    }
}

TEST(OsLanguage, AnswersTrueAndLeavesTheText) {
    // With an empty starting text alone, a call that cleared the string would go unnoticed.
    for (const char* before : {"", "fr_FR"}) {
        std::string language = before;
        EXPECT_TRUE(utilGetOSLanguage(language));
        EXPECT_EQ(language, before);
    }
}

TEST(Pool, TokensAreDistinctAndNestedReleasesPairUp) {
    countingBlocks = true;
    liveBlocks = 0;
    void* outer = utilGetPool();
    void* inner = utilGetPool();
    // The counts are copied to locals and checked only after counting stops, since the assertions
    // may allocate memory themselves.
    const long held = liveBlocks;
    utilReleasePool(inner);
    const long afterInner = liveBlocks;
    utilReleasePool(outer);
    // Releasing null must neither fail nor change the count, so it comes before the last reading.
    utilReleasePool(nullptr);
    const long afterOuter = liveBlocks;
    countingBlocks = false;
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(outer, inner);
    EXPECT_EQ(held, 2);
    EXPECT_EQ(afterInner, 1) << "the inner token is freed";
    EXPECT_EQ(afterOuter, 0) << "both tokens are freed";
}

} // namespace
