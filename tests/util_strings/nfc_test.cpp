/*
 * Passes short byte strings to utilGetNFCNativeStringFromArray and compares what comes back byte
 * for byte. Composable text, text that is not UTF-8 and a null pointer each have a test, and all
 * of them expect true as the result. The output string holds old text before a call, so a call
 * that appended to it or left it alone would show.
 */
#include "support/test_environment.h"

#include <NimbalBridge/util_strings.h>

#include <gtest/gtest.h>

namespace {

TEST(Nfc, ComposesCanonicallyEquivalentText) {
    // Two rows go against simple composing. U+0958 splits into U+0915 U+093C and is barred from
    // being joined again. After the q, the dot below (class 220) must come before the dot above
    // (class 230), so the two marks change places.
    const struct {
        const char* name;
        const char* in;
        const char* nfc;
    } cases[] = {
        {"e and combining acute", "e\xcc\x81", "\xc3\xa9"},
        {"already composed", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"plain ASCII", "Install.app/Contents", "Install.app/Contents"},
        {"angstrom sign is a singleton", "\xe2\x84\xab", "\xc3\x85"},
        {"ohm sign is a singleton", "\xe2\x84\xa6", "\xce\xa9"},
        {"hangul jamo compose", "\xe1\x84\x80\xe1\x85\xa1", "\xea\xb0\x80"},
        {"excluded composition stays apart", "\xe0\xa5\x98", "\xe0\xa4\x95\xe0\xa4\xbc"},
        {"marks reordered by combining class", "q\xcc\x87\xcc\xa3", "q\xcc\xa3\xcc\x87"},
        {"compatibility ligature is kept", "\xef\xac\x81", "\xef\xac\x81"},
        {"full-width letter is kept", "\xef\xbc\xa1", "\xef\xbc\xa1"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        std::string out = "held before";
        EXPECT_TRUE(utilGetNFCNativeStringFromArray(c.in, out)) << c.name;
        EXPECT_EQ(out, c.nfc) << c.name;
    }
}

TEST(Nfc, TextThatIsNotUtf8ComesBackUnchanged) {
    const char* const cases[] = {
        "\xff",             // never a UTF-8 byte
        "abc\xc3",          // sequence cut off
        "\xc0\xaf",         // overlong slash
        "\xed\xa0\x80",     // encoded surrogate
        "e\xcc\x81\xfe",    // composable text before the bad byte stays as it is
        "\xf4\x90\x80\x80", // beyond U+10FFFF
    };
    for (const char* in : cases) {
        std::string out = "held before";
        EXPECT_TRUE(utilGetNFCNativeStringFromArray(in, out));
        EXPECT_EQ(out, in);
    }
}

TEST(Nfc, NullTextGivesTheEmptyText) {
    std::string out = "held before";
    EXPECT_TRUE(utilGetNFCNativeStringFromArray(nullptr, out));
    EXPECT_EQ(out, "");
}

} // namespace
