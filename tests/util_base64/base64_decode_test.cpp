/*
 * Pins down which texts utilDecodeBase64Data takes, what bytes they give, and what happens to the
 * output and the log when a text is refused. Most cases go through the decode helper, which
 * presets the output so that an untouched string shows up. The expected rules are lenient about
 * foreign bytes, which are skipped, but strict about grouping: the characters that remain must
 * form whole groups of four, with padding only at the end of a group. A padded group does not end
 * the text, so further groups may follow it.
 */
#include "log_lines.h"

#include <NimbalBridge/util_base64.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Decodes `text` through the exported function with an output that starts
// out as "kept", so a failure can be seen to leave it alone.
struct Decoded {
    bool ok;
    std::string out;
};

Decoded decode(const std::string& text) {
    Decoded result{false, "kept"};
    // The length passed is 1 however long the text is, so each longer case also shows that a
    // non-zero length does not limit what is read.
    result.ok = utilDecodeBase64Data(text.c_str(), 1, result.out);
    return result;
}

struct Case {
    std::string text;
    bool ok;
    std::string bytes;
};

TEST(Base64Decode, FollowsTheLenientRules) {
    // In YR== the values 24 and 17 give the bits 011000 010001: the first eight are 01100001, an
    // a, and the last four are dropped. YQ=x fails because a pad in third place must be followed
    // by another pad.
    const Case cases[] = {
        {"YWJj", true, "abc"},
        {"YW\nJj", true, "abc"},
        {"YW\r\nJj", true, "abc"},
        {"YWJj ", true, "abc"},
        {"YWI=", true, "ab"},
        {"YQ==", true, "a"},
        {"YQ= =", true, "a"},
        {"YQ==YWJj", true, "aabc"},
        {"YWI=YQ==", true, "aba"},
        {" \t\r\n  \n", true, ""},
        {"", true, ""},
        {"::::", true, "\0\0\0"s},
        {"AAAA", true, "\0\0\0"s},
        // The bits a padded group leaves over are ignored.
        {"YR==", true, "a"},
        {"YWJ=", true, "ab"},
        {"Y-W.J~j", true, "abc"},
        {"YQ=x", false, ""},
        {"=QUJ", false, ""},
        {"Y=JJ", false, ""},
        {"====", false, ""},
        {"YWJjZ", false, ""},
        {"YWJjZA", false, ""},
        {"YWJjZAB", false, ""},
        {"YQ==Y", false, ""},
        {"YWJj=", false, ""},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.text);
        EXPECT_EQ(d.ok, c.ok) << '"' << c.text << '"';
        // A refused text must leave the preset output as it was, even when whole groups came
        // before the fault, as in YWJjZ.
        EXPECT_EQ(d.out, c.ok ? c.bytes : "kept") << '"' << c.text << '"';
    }
}

TEST(Base64Decode, ReadsTheRfcVectors) {
    const Case vectors[] = {
        {"Zg==", true, "f"},
        {"Zm8=", true, "fo"},
        {"Zm9v", true, "foo"},
        {"Zm9vYg==", true, "foob"},
        {"Zm9vYmE=", true, "fooba"},
        {"Zm9vYmFy", true, "foobar"},
        {"//79", true, "\xff\xfe\xfd"},
    };
    for (const Case& v : vectors) {
        EXPECT_EQ(decode(v.text).out, v.bytes) << v.text;
    }
}

TEST(Base64Decode, SkipsEveryByteOutsideTheTakenRange) {
    // Zero is left out because the text is passed as a C string and would end there.
    for (int b = 1; b < 256; ++b) {
        // The range 0x30 to 0x7A holds the digits and letters, but also the pad and twelve
        // characters that are not in the Base64 alphabet.
        const bool taken = b == '+' || b == '/' || (b >= 0x30 && b <= 0x7A);
        if (taken) {
            continue;
        }
        // The byte before, inside and after the groups: xYxWJxjx.
        std::string text = "xYxWJxjx";
        for (char& c : text) {
            c = c == 'x' ? static_cast<char>(b) : c;
        }
        const Decoded d = decode(text);
        EXPECT_TRUE(d.ok) << "byte " << b;
        EXPECT_EQ(d.out, "abc") << "byte " << b;
    }
}

TEST(Base64Decode, TwelveCharactersOutsideTheAlphabetCountAsZero) {
    for (const char c : std::string(":;<>?@[\\]^_`")) {
        // A stands for the value 0, so putting the character in its place must give the same
        // bytes.
        const std::string inPlaceOfA = "Y"s + c + "Jj";
        EXPECT_EQ(decode(inPlaceOfA).out, decode("YAJj").out) << c;
        EXPECT_EQ(decode(std::string(4, c)).out, "\0\0\0"s) << c;
        EXPECT_FALSE(decode("YWJj"s + c).ok) << c << " is taken, so it is left over";
    }
}

TEST(Base64Decode, KeepsNulBytesOfTheResult) {
    const Decoded d = decode("AGEA");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.out, "\0a\0"s);
}

TEST(Base64Decode, EmptyTextEmptiesTheOutput) {
    std::string out = "old";
    // The length 7 is not the length of the text; it only has to be non-zero for the call to be
    // accepted.
    ASSERT_TRUE(utilDecodeBase64Data("", 7, out));
    EXPECT_TRUE(out.empty());
}

TEST(Base64Decode, StopsAtTheFirstNul) {
    const char text[] = "YWJj\0YQ";
    std::string out;
    // The size given is 8, which covers the characters behind the NUL. Had they been read, YWJjYQ
    // would be six characters and fail.
    ASSERT_TRUE(utilDecodeBase64Data(text, sizeof text, out));
    EXPECT_EQ(out, "abc");
}

TEST(Base64Decode, RefusesNullTextOrZeroLengthWithAnInfoLine) {
    const nimbal::test::LogLines log;
    std::string out = "kept";
    EXPECT_FALSE(utilDecodeBase64Data(nullptr, 4, out));
    EXPECT_FALSE(utilDecodeBase64Data("YWJj", 0, out));
    EXPECT_EQ(out, "kept");
    // The count is 2 because the null text and the zero length each log one line, and neither gets
    // as far as the decoding error.
    EXPECT_EQ(log.count("INFO", "Invalid arguments to utilDecodeBase64Data."), 2U);
    EXPECT_EQ(log.count("INFO", "Failed to decode from base 64."), 0U);
}

TEST(Base64Decode, ReportsBadTextWithAnInfoLine) {
    const nimbal::test::LogLines log;
    EXPECT_FALSE(decode("YQ=x").ok);
    EXPECT_EQ(log.count("INFO", "Failed to decode from base 64."), 1U);
}

} // namespace
