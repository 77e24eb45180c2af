#include "util/base64/codec.h"
#include "util/base64/kernels.h"
#include "util/base64/test_seam.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using nimbal::util::base64::appendEncoded;
using nimbal::util::base64::appendEncodedText;
using nimbal::util::base64::decode;
using nimbal::util::base64::decodeReference;
using nimbal::util::base64::Kernel;
namespace test_seam = nimbal::util::test_seam;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Bytes that make the fast decoder stop: skipped ones, the pad, the twelve
// taken characters outside the alphabet, and bytes above 0x7F whose low
// seven bits are alphabet characters.
constexpr char kAwkward[] = " \n\r\t-.!\x01\x7b\x7f\x80\xff=:;<>?@[\\]^_`\xc1\xe1\xb0\xab";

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

// Every test runs on each kernel this processor has; the scalar code is
// always among them.
class FastPathTest : public ::testing::TestWithParam<Kernel> {
protected:
    std::mt19937 random{20240517};

    void SetUp() override {
        if (!test_seam::forceBase64Kernel(GetParam())) {
            GTEST_SKIP() << "this processor lacks the kernel";
        }
        ASSERT_EQ(nimbal::util::base64::activeKernels().kind, GetParam());
    }

    void TearDown() override { test_seam::resetBase64Kernel(); }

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

    // Encodes each input, appended to a kept prefix, on the kernel under test
    // and then on the scalar code, which must agree.
    static void expectEncodingLikeTheScalarCode(const std::vector<std::string>& inputs) {
        std::vector<std::string> encoded(inputs.size(), "kept");
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            appendEncoded(inputs[i].data(), inputs[i].size(), encoded[i]);
        }
        ASSERT_TRUE(test_seam::forceBase64Kernel(Kernel::Scalar));
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            std::string scalar = "kept";
            appendEncoded(inputs[i].data(), inputs[i].size(), scalar);
            ASSERT_EQ(encoded[i], scalar) << "length " << inputs[i].size();
        }
    }

    std::string randomBytes(std::size_t length) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
            bytes.push_back(static_cast<char>(below(256)));
        }
        return bytes;
    }
};

TEST_P(FastPathTest, PlainRunsOfEveryLength) {
    for (std::size_t length = 0; length < 200; ++length) {
        expectSameAsReference(alphabetText(length));
    }
    expectSameAsReference(alphabetText(1 << 20));
}

TEST_P(FastPathTest, AwkwardBytesAtEveryDensity) {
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

// Long enough that the widest kernel, which aligns its loads on long texts
// first, meets the byte at each place of its first vectors and beyond.
TEST_P(FastPathTest, AwkwardByteAtEachPlaceOfALongRun) {
    const std::string base = alphabetText(392);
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

TEST_P(FastPathTest, WrappedAndPaddedEncodings) {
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

TEST_P(FastPathTest, EncodingRoundTripsThroughTheReference) {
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

TEST_P(FastPathTest, RandomBytes) {
    for (int round = 0; round < 3000; ++round) {
        expectSameAsReference(randomBytes(below(64)));
    }
}

// A padded group, which the kernels must leave to the rules, at every place
// of two of the widest vectors and with plain text on both sides, in a text
// long enough for the widest kernel to align its loads first.
TEST_P(FastPathTest, PaddedGroupAtEachPlaceOfALongRun) {
    const std::string base = alphabetText(400);
    for (std::size_t at = 0; at <= 132; ++at) {
        for (const char* padded : {"YQ==", "YWI=", "====", "Y===", "YQ=a"}) {
            std::string text = base;
            text.insert(at, padded);
            expectSameAsReference(text);
        }
    }
}

// Input lengths on both sides of each vector's reach, so that every kernel
// hands over to the scalar code with each possible remainder.
TEST_P(FastPathTest, EncodingMatchesTheScalarCodeAtEveryLength) {
    std::vector<std::string> inputs;
    for (std::size_t length = 0; length < 400; ++length) {
        inputs.push_back(randomBytes(length));
    }
    inputs.push_back(randomBytes(3 * 1024 * 5 + 7));
    expectEncodingLikeTheScalarCode(inputs);
}

// Long inputs are encoded a slice at a time, with the kernel reading a few
// bytes into the next slice; lengths on both sides of the slice edges and of
// the length up to which the output is made at once.
TEST_P(FastPathTest, EncodingMatchesTheScalarCodeAroundTheSliceEdges) {
    std::vector<std::string> inputs;
    for (const std::size_t edge : {std::size_t{196608}, std::size_t{196608 + 768 * 2}}) {
        for (std::size_t length = edge - 5; length <= edge + 5; ++length) {
            inputs.push_back(randomBytes(length));
        }
    }
    expectEncodingLikeTheScalarCode(inputs);
}

// A string used again has room, and a NUL-terminated text is then measured
// a piece at a time as it is encoded: ends on both sides of each piece's
// edge must give what measuring the whole text first gives, and the bytes a
// kernel reads beyond a piece must still be text (which the address
// sanitizer checks).
TEST_P(FastPathTest, TextEndingNearEachPieceOfAStringWithRoomEncodesAlike) {
    constexpr std::size_t kPiece = 16 * 768;
    const std::string bytes = randomBytes(3 * kPiece + 16);
    std::string plain;
    for (const char byte : bytes) {
        plain.push_back(byte == '\0' ? '\1' : byte);
    }
    std::string reused;
    for (const std::size_t edge : {kPiece, 2 * kPiece, 3 * kPiece}) {
        for (std::size_t length = edge - 6; length <= edge + 8; ++length) {
            const std::string text = plain.substr(0, length);
            std::string expected = "kept";
            appendEncoded(text.data(), text.size(), expected);
            reused.assign("kept");
            reused.reserve(8 * kPiece);
            appendEncodedText(text.c_str(), reused);
            ASSERT_EQ(reused, expected) << "length " << length;
        }
    }
}

// What kernels.h promises of each kernel: the encoder leaves the last bytes
// it is given, which the codec may hand it from beyond those it wants
// encoded, and the decoder writes nothing past its room.
TEST_P(FastPathTest, KernelsKeepToTheirBounds) {
    const auto& kernels = nimbal::util::base64::activeKernels();
    if (kernels.encode == nullptr) {
        GTEST_SKIP() << "the scalar code has no kernel";
    }
    const std::string bytes = randomBytes(400);
    const std::string text = alphabetText(400);
    std::string out(600, '#');
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
        const std::size_t taken =
            kernels.encode(reinterpret_cast<const unsigned char*>(bytes.data()), size, &out[0]);
        ASSERT_EQ(taken % 3, 0U) << size;
        ASSERT_LE(taken, size < nimbal::util::base64::kEncodeReadBeyond
                             ? 0
                             : size - nimbal::util::base64::kEncodeReadBeyond)
            << size;
    }
    for (std::size_t room = 0; room <= 300; ++room) {
        std::string decoded(room + 64, '#');
        const std::size_t taken = kernels.decode(
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), &decoded[0], room);
        ASSERT_EQ(taken % 4, 0U) << room;
        ASSERT_EQ(decoded.substr(room), std::string(64, '#')) << room;
    }
}

std::string kernelName(const ::testing::TestParamInfo<Kernel>& info) {
    switch (info.param) {
    case Kernel::Scalar:
        return "Scalar";
    case Kernel::Ssse3:
        return "Ssse3";
    case Kernel::Avx2:
        return "Avx2";
    case Kernel::Avx512Vbmi:
        return "Avx512Vbmi";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(EachKernel, FastPathTest,
                         ::testing::Values(Kernel::Scalar, Kernel::Ssse3, Kernel::Avx2,
                                           Kernel::Avx512Vbmi),
                         kernelName);

} // namespace
