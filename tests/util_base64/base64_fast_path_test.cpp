#include "util/base64_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using nimbal::util::base64::appendEncoded;
using nimbal::util::base64::decode;
using nimbal::util::base64::decodeReference;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Bytes that make the fast decoder stop: skipped ones, the pad and the
// twelve taken characters outside the alphabet.
constexpr char kAwkward[] = " \n\r\t-.!\x01\x7b\x7f\x80\xff=:;<>?@[\\]^_`";

// The fast decoder fills an empty string in place and replaces any other
// only at the end, so both starts are held against the reference.
void expectSameAsReference(const std::string& text) {
    for (const std::string start : {"sentinel", ""}) {
        std::string fast = start;
        std::string reference = start;
        const bool fastOk = decode(text.data(), text.size(), fast);
        const bool referenceOk = decodeReference(text.data(), text.size(), reference);
        ASSERT_EQ(fastOk, referenceOk) << '"' << text << '"';
        ASSERT_EQ(fast, reference) << '"' << text << '"';
    }
}

class FastPathTest : public ::testing::Test {
protected:
    std::mt19937 random{20240517};

    std::size_t below(std::size_t limit) {
        return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random);
    }

    std::string alphabetText(std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text.push_back(kAlphabet[below(64)]);
        }
        return text;
    }

    // Plain text with an awkward byte at roughly one place in `every`.
    std::string sprinkled(std::size_t length, std::size_t every) {
        std::string text = alphabetText(length);
        for (char& c : text) {
            if (below(every) == 0) {
                c = kAwkward[below(sizeof kAwkward - 1)];
            }
        }
        return text;
    }

    std::string randomBytes(std::size_t length) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
            bytes.push_back(static_cast<char>(below(256)));
        }
        return bytes;
    }
};

TEST_F(FastPathTest, PlainRunsOfEveryLength) {
    for (std::size_t length = 0; length < 200; ++length) {
        expectSameAsReference(alphabetText(length));
    }
    expectSameAsReference(alphabetText(1 << 20));
}

TEST_F(FastPathTest, AwkwardBytesAtEveryDensity) {
    for (const std::size_t every : {2, 3, 5, 17, 64, 1000}) {
        for (int round = 0; round < 400; ++round) {
            expectSameAsReference(sprinkled(below(300), every));
        }
    }
    // Long enough to cross the decoder's output blocks at varied places.
    for (int round = 0; round < 40; ++round) {
        expectSameAsReference(sprinkled(6000 + below(30000), 50 + below(500)));
    }
}

TEST_F(FastPathTest, AwkwardByteAtEachPlaceOfALongRun) {
    const std::string base = alphabetText(72);
    for (std::size_t at = 0; at < base.size(); ++at) {
        for (const char awkward : std::string(kAwkward)) {
            std::string text = base;
            text[at] = awkward;
            expectSameAsReference(text);
            text.insert(at, 1, awkward);
            expectSameAsReference(text);
        }
    }
}

TEST_F(FastPathTest, WrappedAndPaddedEncodings) {
    for (int round = 0; round < 300; ++round) {
        const std::string bytes = randomBytes(below(400));
        std::string encoded;
        appendEncoded(bytes.data(), bytes.size(), encoded);
        std::string wrapped;
        for (std::size_t at = 0; at < encoded.size(); at += 76) {
            wrapped += encoded.substr(at, 76) + "\r\n";
        }
        expectSameAsReference(wrapped);
        std::string decoded;
        ASSERT_TRUE(decode(wrapped.data(), wrapped.size(), decoded));
        ASSERT_EQ(decoded, bytes);
        // Several padded encodings in a row keep decoding.
        std::string padded = encoded;
        padded.append("YQ==").append(encoded).append("YWI=").append(encoded);
        expectSameAsReference(padded);
    }
}

TEST_F(FastPathTest, EncodingRoundTripsThroughTheReference) {
    for (std::size_t length = 0; length < 300; ++length) {
        const std::string bytes = randomBytes(length);
        std::string encoded = "prefix";
        appendEncoded(bytes.data(), bytes.size(), encoded);
        ASSERT_EQ(encoded.size(), 6 + (length + 2) / 3 * 4);
        std::string decoded;
        ASSERT_TRUE(decodeReference(encoded.data() + 6, encoded.size() - 6, decoded));
        ASSERT_EQ(decoded, bytes) << "length " << length;
    }
}

TEST_F(FastPathTest, RandomBytes) {
    for (int round = 0; round < 3000; ++round) {
        expectSameAsReference(randomBytes(below(64)));
    }
}

} // namespace
