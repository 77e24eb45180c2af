#include "util/base64/codec.h"
#include "util/base64/kernels.h"
#include "util/base64/test_seam.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nimbal::util::base64::appendEncoded;
using nimbal::util::base64::appendEncodedText;
using nimbal::util::base64::decode;
using nimbal::util::base64::decodeReference;
using nimbal::util::base64::decodeText;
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

// The NUL-terminated texts measured as they are encoded or
// decoded (the widest kernel measures them itself, with loads that may read
// past the NUL within its page), output written without zeros first, and
// streaming stores.

// Readable pages followed by one that cannot be read: a text whose NUL is
// the last readable byte shows whether anything reads past it into the next
// page.
class GuardedPages {
public:
    explicit GuardedPages(std::size_t readable)
        : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
          size_((readable + page_ - 1) / page_ * page_) {
        void* mapped = ::mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        base_ = static_cast<char*>(mapped);
        if (::mprotect(base_ + size_, page_, PROT_NONE) != 0) {
            throw std::runtime_error("mprotect failed");
        }
    }
    ~GuardedPages() { ::munmap(base_, size_ + page_); }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    // Copies `text` so that its NUL is the last readable byte.
    const char* placeAtEnd(const std::string& text) {
        char* at = base_ + size_ - 1 - text.size();
        std::memcpy(at, text.c_str(), text.size() + 1);
        return at;
    }

private:
    std::size_t page_;
    std::size_t size_;
    char* base_ = nullptr;
};

// Streaming stores for every output, or for none, for as long as it lives.
class StreamingForTest {
public:
    explicit StreamingForTest(bool streaming) { test_seam::forceBase64Streaming(streaming); }
    ~StreamingForTest() { test_seam::resetBase64Streaming(); }
    StreamingForTest(const StreamingForTest&) = delete;
    StreamingForTest& operator=(const StreamingForTest&) = delete;
};

std::string withoutNul(std::string bytes) {
    for (char& byte : bytes) {
        byte = byte == '\0' ? '\1' : byte;
    }
    return bytes;
}

// The scalar code's encoding of `bytes` after `prefix`: the yardstick.
std::string scalarEncoding(const std::string& prefix, const char* bytes, std::size_t size) {
    const Kernel kernel = nimbal::util::base64::activeKernels().kind;
    test_seam::forceBase64Kernel(Kernel::Scalar);
    std::string encoded = prefix;
    appendEncoded(bytes, size, encoded);
    test_seam::forceBase64Kernel(kernel);
    return encoded;
}

// Encodes the NUL-terminated `text` after `prefix` into a string with `room`
// characters of room and into one without.
void expectTextEncodesLikeTheScalarCode(const char* text, const std::string& prefix,
                                        std::size_t room) {
    const std::string expected = scalarEncoding(prefix, text, std::strlen(text));
    std::string withRoom = prefix;
    withRoom.reserve(prefix.size() + room);
    appendEncodedText(text, withRoom);
    ASSERT_EQ(withRoom, expected) << "length " << std::strlen(text) << ", room " << room;
    std::string without = prefix;
    appendEncodedText(text, without);
    ASSERT_EQ(without, expected) << "length " << std::strlen(text) << ", no room";
}

// Decodes the NUL-terminated `text` into empty strings and into strings that
// hold something, with room and without, each held against the reference.
void expectTextDecodesLikeTheReference(const char* text, std::size_t room) {
    const std::size_t size = std::strlen(text);
    for (const std::string start : {"", "kept"}) {
        for (const std::size_t capacity : {std::size_t{0}, room}) {
            std::string reference = start;
            const bool referenceOk = decodeReference(text, size, reference);
            std::string fast = start;
            fast.reserve(capacity);
            const bool fastOk = decodeText(text, fast);
            ASSERT_EQ(fastOk, referenceOk)
                << "length " << size << ", start \"" << start << "\", capacity " << capacity;
            ASSERT_EQ(fast, reference)
                << "length " << size << ", start \"" << start << "\", capacity " << capacity;
        }
    }
}

// The widest kernel measures the text with loads that may reach past its
// NUL; with the NUL as the last byte before a page that cannot be read, no
// such load may reach that page, at every length up to a few pages and so
// at every place of a step against the page's end.
TEST_P(FastPathTest, TextEndingAtAPageEdgeEncodesAlike) {
    GuardedPages pages(4 * 4096);
    const std::string bytes = withoutNul(randomBytes(3 * 4096 + 200));
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 700; ++length) {
        lengths.push_back(length);
    }
    for (std::size_t length = 2 * 4096 - 100; length <= 2 * 4096 + 100; ++length) {
        lengths.push_back(length);
    }
    lengths.push_back(bytes.size());
    for (const std::size_t length : lengths) {
        const char* text = pages.placeAtEnd(bytes.substr(0, length));
        ASSERT_NO_FATAL_FAILURE(expectTextEncodesLikeTheScalarCode(text, "", 2 * length + 64));
    }
}

// The same with the output starting at each place of a line, for the
// streaming stores and the part steps at either end.
TEST_P(FastPathTest, TextEncodesAlikeAfterPrefixesOfEveryLength) {
    const std::string bytes = withoutNul(randomBytes(5000));
    for (const bool streaming : {false, true}) {
        const StreamingForTest forTest(streaming);
        for (std::size_t prefix = 0; prefix < 64; ++prefix) {
            for (const std::size_t length :
                 {std::size_t{1}, std::size_t{47}, std::size_t{200}, std::size_t{511},
                  std::size_t{512}, std::size_t{700}, std::size_t{4999}}) {
                const std::string text = bytes.substr(0, length);
                ASSERT_NO_FATAL_FAILURE(expectTextEncodesLikeTheScalarCode(
                    text.c_str(), std::string(prefix, 'p'), 2 * length + 64))
                    << "prefix " << prefix << ", streaming " << streaming;
            }
        }
    }
}

// A room that holds the text's characters exactly, one group less, or a
// little more: the text must end up whole either way.
TEST_P(FastPathTest, TextEncodesAlikeIntoRoomsOfEverySize) {
    const std::string bytes = withoutNul(randomBytes(3000));
    for (std::size_t length = 500; length < 3000; length += 37) {
        const std::string text = bytes.substr(0, length);
        const std::size_t exact = (length + 2) / 3 * 4;
        for (std::size_t room = exact - 8; room <= exact + 8; ++room) {
            ASSERT_NO_FATAL_FAILURE(expectTextEncodesLikeTheScalarCode(text.c_str(), "XY", room));
        }
    }
}

// The decoder measures a text with strnlen a piece at a time; with the NUL
// as the last byte before a page that cannot be read, nothing may read on.
TEST_P(FastPathTest, TextEndingAtAPageEdgeDecodesAlike) {
    GuardedPages pages(4 * 4096);
    const std::string plain = alphabetText(3 * 4096 + 200);
    const std::string awkward = sprinkled(3 * 4096 + 200, 40);
    for (std::size_t length = 0; length <= 600; ++length) {
        const char* text = pages.placeAtEnd(plain.substr(0, length));
        ASSERT_NO_FATAL_FAILURE(expectTextDecodesLikeTheReference(text, length + 64));
        text = pages.placeAtEnd(awkward.substr(0, length));
        ASSERT_NO_FATAL_FAILURE(expectTextDecodesLikeTheReference(text, length + 64));
    }
    const char* text = pages.placeAtEnd(plain);
    ASSERT_NO_FATAL_FAILURE(expectTextDecodesLikeTheReference(text, plain.size()));
}

// A text longer than the decoder's pieces (64 KiB), with groups cut by each
// piece's edge, padded groups and a run of skipped bytes longer than a
// piece, into each kind of string.
TEST_P(FastPathTest, LongTextsDecodeAlikeAcrossThePieces) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::vector<std::string> texts;
    for (std::size_t edge = 1; edge <= 3; ++edge) {
        for (const std::size_t shift : {0, 1, 2, 3, 5}) {
            std::string text = alphabetText(edge * kPiece + 300);
            text[edge * kPiece - shift] = kAwkward[below(sizeof kAwkward - 1)];
            texts.push_back(text);
            text.replace(edge * kPiece - shift, 4, "YQ==");
            texts.push_back(text);
        }
    }
    std::string skipped = alphabetText(1001) + std::string(kPiece + 7, ' ') + alphabetText(3000);
    texts.push_back(skipped);
    skipped =
        alphabetText(1000) + "Y" + std::string(3 * kPiece + 7, '\n') + "WJj" + alphabetText(3000);
    texts.push_back(skipped);
    texts.push_back(sprinkled(5 * kPiece + 17, 300));
    texts.push_back(alphabetText(3 * kPiece + 3)); // a last group that cannot decode
    for (const std::string& text : texts) {
        for (const std::size_t room : {text.size() / 2, text.size(), 2 * text.size()}) {
            ASSERT_NO_FATAL_FAILURE(expectTextDecodesLikeTheReference(text.c_str(), room));
        }
    }
}

// Decoding into a string used again: each result replaces the last, in a
// string whose room fits the last one (and so is used as the new string's
// room), longer or shorter.
TEST_P(FastPathTest, AStringUsedAgainDecodesEachTextAlike) {
    std::string reused;
    for (const std::size_t length :
         {std::size_t{70000}, std::size_t{70000}, std::size_t{200000}, std::size_t{5000},
          std::size_t{90000}, std::size_t{90001}, std::size_t{64}}) {
        const std::string text = sprinkled(length, 5000);
        std::string reference;
        const bool referenceOk = decodeReference(text.data(), text.size(), reference);
        const std::string before = reused;
        const bool ok = decodeText(text.c_str(), reused);
        ASSERT_EQ(ok, referenceOk) << length;
        ASSERT_EQ(reused, ok ? reference : before) << length;
    }
}

// Streaming stores for every output, at every place of a line: encoding and
// decoding must give what the cached stores give.
TEST_P(FastPathTest, StreamingStoresGiveTheSameOutput) {
    const StreamingForTest forTest(true);
    const std::string bytes = withoutNul(randomBytes(4000));
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length < 400; ++length) {
        lengths.push_back(length);
    }
    lengths.push_back(bytes.size());
    for (std::size_t prefix = 0; prefix < 64; prefix += 7) {
        for (const std::size_t length : lengths) {
            const std::string start(prefix, 'p');
            std::string encoded = start;
            appendEncoded(bytes.data(), length, encoded);
            ASSERT_EQ(encoded, scalarEncoding(start, bytes.data(), length))
                << "prefix " << prefix << ", length " << length;
        }
    }
    // The decoder makes its first 4 KiB on the stack, with the cached
    // stores, and the rest in place; the rest's output starts where the
    // text's alignment puts it (the widest kernel first aligns its loads),
    // so the text starts at each place of a line.
    const std::string plain = alphabetText(12100);
    const std::string awkward = sprinkled(12100, 300);
    for (std::size_t offset = 0; offset < 64; ++offset) {
        for (const std::size_t length :
             {std::size_t{0}, std::size_t{100}, std::size_t{5500}, std::size_t{5800},
              std::size_t{6001}, std::size_t{7777}, std::size_t{12000}}) {
            for (const std::string* text : {&plain, &awkward}) {
                const char* start = text->data() + offset;
                std::string reference;
                const bool referenceOk = decodeReference(start, length, reference);
                for (const std::size_t room : {std::size_t{0}, 2 * length + 64}) {
                    std::string fast;
                    fast.reserve(room);
                    ASSERT_EQ(decode(start, length, fast), referenceOk) << offset << " " << length;
                    ASSERT_EQ(fast, reference) << offset << " " << length;
                }
            }
        }
    }
}

// What kernels.h promises of the kernels added here: the measuring encoder
// takes whole groups up to its limit or to within two bytes of the NUL and
// writes only their characters; the streaming kernels take what the cached
// ones take and write the same, and the decoder nothing past its room.
TEST_P(FastPathTest, NewKernelsKeepToTheirBounds) {
    const auto& kernels = nimbal::util::base64::activeKernels();
    if (kernels.encodeText == nullptr) {
        GTEST_SKIP() << "the kernel measures no text";
    }
    GuardedPages pages(2 * 4096);
    const std::string bytes = withoutNul(randomBytes(600));
    for (const auto encodeText : {kernels.encodeText, kernels.encodeTextStreaming}) {
        for (std::size_t length = 0; length <= 500; ++length) {
            const auto* text =
                reinterpret_cast<const unsigned char*>(pages.placeAtEnd(bytes.substr(0, length)));
            for (const std::size_t limit : {length / 3 * 3, length / 2 / 3 * 3, length + 90}) {
                std::string out(1000, '#');
                const std::size_t taken = encodeText(text, limit, &out[64]);
                ASSERT_EQ(taken % 3, 0U) << length << " " << limit;
                ASSERT_LE(taken, std::min(limit, length)) << length << " " << limit;
                if (limit >= length) {
                    ASSERT_GE(taken + 2, length) << length << " " << limit;
                }
                ASSERT_EQ(out.substr(0, 64), std::string(64, '#')) << length;
                ASSERT_EQ(out.substr(64 + taken / 3 * 4),
                          std::string(1000 - 64 - taken / 3 * 4, '#'))
                    << length << " " << limit;
                ASSERT_EQ(out.substr(64, taken / 3 * 4),
                          scalarEncoding("", reinterpret_cast<const char*>(text), taken))
                    << length << " " << limit;
            }
        }
    }
    const std::string text = alphabetText(1200);
    for (std::size_t size = 0; size <= 1200; size += 13) {
        std::string cached(1000, '#');
        std::string streamed(1000, '#');
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t at = size % 64;
        ASSERT_EQ(kernels.encodeStreaming(in, std::min(size, bytes.size()), &streamed[at]),
                  kernels.encode(in, std::min(size, bytes.size()), &cached[at]));
        ASSERT_EQ(streamed, cached) << size;
        for (const std::size_t room : {std::size_t{0}, size / 2, size, size + 100}) {
            std::string decodedCached(room + 128, '#');
            std::string decodedStreamed(room + 128, '#');
            const auto* chars = reinterpret_cast<const unsigned char*>(text.data());
            const std::size_t taken =
                kernels.decodeStreaming(chars, size, &decodedStreamed[at], room);
            ASSERT_EQ(taken, kernels.decode(chars, size, &decodedCached[at], room)) << size;
            ASSERT_EQ(decodedStreamed, decodedCached) << size << " " << room;
            ASSERT_EQ(decodedStreamed.substr(at + room), std::string(128 - at, '#'))
                << size << " " << room;
        }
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
