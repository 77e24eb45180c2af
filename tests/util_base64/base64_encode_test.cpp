#include "log_lines.h"

#include <NimbalBridge/util_base64.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10, and the short texts every caller relies on.
constexpr Vector kVectors[] = {
    {"f", "Zg=="},         {"fo", "Zm8="},
    {"foo", "Zm9v"},       {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    {"abc", "YWJj"},       {"ab", "YWI="},
    {"a", "YQ=="},         {"\xff\xfe\xfd", "//79"},
    {"\xfb\xef", "++8="},  {"Many hands make light work.", "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
};

TEST(Base64Encode, GivesTheStandardPaddedForm) {
    for (const Vector& v : kVectors) {
        std::string out;
        EXPECT_TRUE(utilEncodeDataInBase64(v.plain, 1, out)) << v.plain;
        EXPECT_EQ(out, v.encoded) << v.plain;
    }
}

TEST(Base64Encode, AppendsToWhatTheCallerHolds) {
    std::string out = "XY";
    ASSERT_TRUE(utilEncodeDataInBase64("abc", 3, out));
    EXPECT_EQ(out, "XYYWJj");
}

TEST(Base64Encode, StopsAtTheFirstNulWhateverTheLength) {
    const char text[] = "ab\0cd";
    std::string out;
    ASSERT_TRUE(utilEncodeDataInBase64(text, sizeof text, out));
    EXPECT_EQ(out, "YWI=");

    std::string empty = "kept";
    ASSERT_TRUE(utilEncodeDataInBase64("", 5, empty));
    EXPECT_EQ(empty, "kept");
}

TEST(Base64Encode, LongInputMatchesGroupByGroupEncoding) {
    // Lengths around the wide steps of the encoder, each checked against the
    // concatenation of three-byte groups encoded on their own.
    for (std::size_t length = 1; length < 64; ++length) {
        std::string plain;
        for (std::size_t i = 0; i < length; ++i) {
            plain.push_back(static_cast<char>(1 + (i * 37) % 255));
        }
        std::string expected;
        for (std::size_t at = 0; at < length; at += 3) {
            ASSERT_TRUE(utilEncodeDataInBase64(plain.substr(at, 3).c_str(), 3, expected));
        }
        std::string out;
        ASSERT_TRUE(utilEncodeDataInBase64(plain.c_str(), 1, out));
        EXPECT_EQ(out, expected) << "length " << length;
    }
}

// The text may lie in the very string it is appended to: growing that string
// must not pull the rest of the text away from under the encoder.
TEST(Base64Encode, EncodesTextThatLiesInTheOutputItself) {
    std::string plain(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<char>(1 + (i * 37) % 255);
    }
    std::string expected;
    ASSERT_TRUE(utilEncodeDataInBase64(plain.c_str(), 1, expected));

    // A string with room is measured as it is encoded, one without all at
    // once; both must keep the text whole.
    const std::string wantedWhole = plain + expected;
    const std::string wantedTail = "XY" + wantedWhole;
    for (const std::size_t room : {std::size_t{0}, plain.size() * 2}) {
        std::string whole = plain;
        whole.reserve(whole.size() + room);
        ASSERT_TRUE(utilEncodeDataInBase64(whole.c_str(), 1, whole));
        EXPECT_TRUE(whole == wantedWhole) << "the whole string onto itself, room " << room;

        std::string tail = "XY" + plain;
        tail.reserve(tail.size() + room);
        ASSERT_TRUE(utilEncodeDataInBase64(tail.c_str() + 2, 1, tail));
        EXPECT_TRUE(tail == wantedTail) << "its tail onto the string, room " << room;
    }
}

TEST(Base64Encode, RefusesNullDataOrZeroLengthWithAnInfoLine) {
    const nimbal::test::LogLines log;
    std::string out = "kept";
    EXPECT_FALSE(utilEncodeDataInBase64(nullptr, 3, out));
    EXPECT_FALSE(utilEncodeDataInBase64("abc", 0, out));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(log.count("INFO", "Invalid arguments to utilEncodeDataInBase64."), 2U);
}

} // namespace
