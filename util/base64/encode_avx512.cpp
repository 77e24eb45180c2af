// Encoding forty-eight bytes a step with AVX-512 VBMI: one byte permute
// spreads the sixteen groups over 32-bit lanes, one multishift pulls each
// 6-bit value into a byte of its own, and a second byte permute looks the
// values up in the alphabet, all sixty-four characters of which fit one
// register.
#include "util/base64/avx512_permute.h"
#include "util/base64/kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace nimbal::util::base64 {
namespace {

constexpr std::size_t kStepInput = 48;
constexpr std::size_t kStepOutput = 64;
constexpr __mmask8 kEveryWord = 0xFF; // all eight 64-bit words

// Group bytes a b c become the 32-bit lane b a c b, as in the other kernels:
// the low half then holds a above b, the high half b above c.
using ByteOrder = std::array<std::uint8_t, kStepOutput>;

constexpr ByteOrder makeSpreadOrder() {
    ByteOrder order{};
    for (unsigned group = 0; group < 16; ++group) {
        order[group * 4] = static_cast<std::uint8_t>(group * 3 + 1);
        order[group * 4 + 1] = static_cast<std::uint8_t>(group * 3);
        order[group * 4 + 2] = static_cast<std::uint8_t>(group * 3 + 2);
        order[group * 4 + 3] = static_cast<std::uint8_t>(group * 3 + 1);
    }
    return order;
}

alignas(64) constexpr ByteOrder kSpreadOrder = makeSpreadOrder();

// Where each value starts in its 64-bit word: the first at bit 10 of the low
// half and the second at bit 4, the third at bit 6 and the fourth at bit 0
// of the high half. The two bits above each value that the shift brings
// along are left for the lookup, which reads only six.
NIMBAL_AVX512 __m512i valueShifts() {
    return _mm512_set1_epi64(0x3036242A1016040A);
}

// The step's forty-eight bytes, read as thirty-two (into both halves) and
// sixteen (into the third quarter); the fourth quarter is never looked at. A
// masked load would read no more either, but where it crosses cache lines
// it took twice as long on large inputs.
NIMBAL_AVX512 __m512i loadStep(const unsigned char* in) {
    const __m512i first = _mm512_maskz_broadcast_i64x4(
        kEveryWord, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)));
    return _mm512_inserti32x4(first, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)), 2);
}

alignas(64) constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::size_t kPage = 4096;

struct Encoder {
    __m512i order;
    __m512i shifts;
    __m512i chars;

    NIMBAL_AVX512 Encoder()
        : order(_mm512_load_si512(kSpreadOrder.data())), shifts(valueShifts()),
          chars(_mm512_load_si512(kAlphabet)) {}

    // The sixty-four characters of the step whose bytes `loadStep` gave.
    NIMBAL_AVX512 __m512i charsOf(__m512i bytes) const {
        const __m512i lanes = permuteBytes(order, bytes);
        const __m512i values = _mm512_maskz_multishift_epi64_epi8(kEveryByte, shifts, lanes);
        return permuteBytes(values, chars);
    }
};

// Where the steps' characters go. Cached stores write each step as it
// comes. Streaming stores write whole aligned lines, each made of two steps'
// characters by one two-register permute, so that the output may start
// anywhere; the first step and the last go with ordinary stores, which
// cover the part lines at either end (and write again, with the same
// characters, bytes that a line also holds).
template <bool kStreaming> class Output;

template <> class Output<false> {
public:
    explicit Output(char* out) : out_(out) {}
    NIMBAL_AVX512 void put(__m512i chars) {
        _mm512_storeu_si512(out_, chars);
        out_ += kStepOutput;
    }
    // The first `count` characters; no whole step follows.
    NIMBAL_AVX512 void putPart(__m512i chars, std::size_t count) {
        _mm512_mask_storeu_epi8(out_, firstBytes(count), chars);
        out_ += count;
    }
    void finish() {}

private:
    char* out_;
};

template <> class Output<true> {
public:
    NIMBAL_AVX512 explicit Output(char* out)
        : order_(lineOrder(reinterpret_cast<std::uintptr_t>(out) % kLine)),
          previous_(_mm512_setzero_si512()),
          line_(out - reinterpret_cast<std::uintptr_t>(out) % kLine), previousAt_(out) {}

    NIMBAL_AVX512 void put(__m512i chars) {
        if (started_) {
            line_ += kLine;
            _mm512_stream_si512(reinterpret_cast<__m512i*>(line_),
                                _mm512_permutex2var_epi8(previous_, order_, chars));
            previousAt_ += kStepOutput;
        } else {
            _mm512_storeu_si512(previousAt_, chars);
            started_ = true;
        }
        previous_ = chars;
    }

    NIMBAL_AVX512 void putPart(__m512i chars, std::size_t count) {
        char* const at = started_ ? previousAt_ + kStepOutput : previousAt_;
        finish();
        _mm512_mask_storeu_epi8(at, firstBytes(count), chars);
        previousAt_ = at + count;
    }

    // The last step's characters, and the streamed lines made visible to
    // every reader that synchronises with this thread afterwards.
    NIMBAL_AVX512 void finish() {
        if (started_) {
            _mm512_storeu_si512(previousAt_, previous_);
            _mm_sfence();
            started_ = false;
        }
    }

private:
    __m512i order_;
    __m512i previous_;
    char* line_;
    char* previousAt_;
    bool started_ = false;
};

template <bool kStreaming>
NIMBAL_AVX512 std::size_t encodeSteps(const unsigned char* in, std::size_t size, char* out) {
    const Encoder encoder;
    Output<kStreaming> output(out);
    const std::size_t steps =
        size >= kEncodeReadBeyond ? (size - kEncodeReadBeyond) / kStepInput : 0;
    for (std::size_t step = 0; step != steps; ++step) {
        output.put(encoder.charsOf(loadStep(in + step * kStepInput)));
    }
    output.finish();
    return steps * kStepInput;
}

// A text step's load may read past the NUL, within its page: the address
// sanitizer, which would report those bytes, is kept out of the functions
// that read the text (and so cannot inline the others into them: sanitized
// builds pay a call there). The tests check these reads with texts that end
// just before a page that cannot be read.
#define NIMBAL_READS_PAST_NUL __attribute__((no_sanitize_address))

// A text step loads sixty-four bytes, its own and the sixteen after them,
// and is taken only if none of them is a NUL: one load and one test. Loading
// only the step's own bytes, in two parts as loadStep does, made the test a
// third slower (a shuffle more a step, where shuffles are what limits).
NIMBAL_READS_PAST_NUL NIMBAL_AVX512 __m512i loadTextStep(const unsigned char* step) {
    return _mm512_loadu_si512(step);
}

constexpr std::size_t kNoNul = ~std::size_t{0};

// How many bytes lie between `step` and the first NUL, where that NUL lies
// before the end of the page; kNoNul where it does not. The aligned line that
// ends the page, which holds both, is read.
NIMBAL_READS_PAST_NUL NIMBAL_AVX512 std::size_t textBeforePageEnd(const unsigned char* step) {
    const std::size_t inLine = reinterpret_cast<std::uintptr_t>(step) % kLine;
    const __m512i line = _mm512_load_si512(step - inLine);
    const std::uint64_t nuls = _mm512_testn_epi8_mask(line, line) >> inLine;
    return nuls == 0 ? kNoNul : static_cast<std::size_t>(__builtin_ctzll(nuls));
}

NIMBAL_AVX512 std::size_t firstNul(__m512i bytes) {
    const std::uint64_t nuls = _mm512_testn_epi8_mask(bytes, bytes);
    return nuls == 0 ? kNoNul : static_cast<std::size_t>(__builtin_ctzll(nuls));
}

// Encodes the last `remaining` bytes before the NUL, fewer than a line, in
// whole groups: masked loads read none of the bytes beyond them. Returns how
// many it took; one or two are left.
template <bool kStreaming>
NIMBAL_READS_PAST_NUL NIMBAL_AVX512 std::size_t
finishText(const Encoder& encoder, Output<kStreaming>& output, const unsigned char* step,
           std::size_t remaining) {
    std::size_t took = 0;
    while (remaining - took >= 3) {
        const std::size_t bytes = std::min(remaining - took, kStepInput) / 3 * 3;
        const __m512i part = _mm512_maskz_loadu_epi8(firstBytes(bytes), step + took);
        output.putPart(encoder.charsOf(part), bytes / 3 * 4);
        took += bytes;
    }
    return took;
}

// Steps go in pairs, tested for a NUL together, while both loads stay in the
// page: a fifth faster than one at a time at 64 KiB.
constexpr std::size_t kPair = 2 * kStepInput;
constexpr std::size_t kPairReach = kStepInput + kLine;

// How many pairs from `step` on load only bytes of its own page.
std::size_t pairsInPage(const unsigned char* step) {
    const std::size_t inPage = reinterpret_cast<std::uintptr_t>(step) % kPage;
    return inPage <= kPage - kPairReach ? (kPage - kPairReach - inPage) / kPair + 1 : 0;
}

// Page by page: pairs of steps whose loads stay in the page, each tested for
// a NUL; then step by step, where a step that reaches into the next page is
// loaded only once the rest of this page is known to hold no NUL (the next
// page need not exist otherwise). Once the NUL or the limit is near, the
// text before it is taken in whole groups. No load reaches a page that holds
// no byte of the text or its NUL.
template <bool kStreaming>
NIMBAL_READS_PAST_NUL NIMBAL_AVX512 std::size_t encodeTextSteps(const unsigned char* text,
                                                                std::size_t limit, char* out) {
    const Encoder encoder;
    Output<kStreaming> output(out);
    const unsigned char* step = text;
    const unsigned char* const end = text + limit / kStepInput * kStepInput;
    std::size_t remaining = kNoNul;
    for (;;) {
        const std::size_t pairs =
            std::min(pairsInPage(step), static_cast<std::size_t>(end - step) / kPair);
        const unsigned char* const pairsDone = step + pairs * kPair;
        for (; step != pairsDone; step += kPair) {
            const __m512i first = loadTextStep(step);
            const __m512i second = loadTextStep(step + kStepInput);
            if (firstNul(_mm512_min_epu8(first, second)) != kNoNul) {
                break;
            }
            output.put(encoder.charsOf(first));
            output.put(encoder.charsOf(second));
        }
        if (step == text + limit) {
            break;
        }
        if (reinterpret_cast<std::uintptr_t>(step) % kPage > kPage - kLine) {
            remaining = textBeforePageEnd(step);
            if (remaining != kNoNul) {
                break;
            }
        }
        const __m512i bytes = loadTextStep(step);
        remaining = firstNul(bytes);
        if (remaining != kNoNul || step == end) {
            break;
        }
        output.put(encoder.charsOf(bytes));
        step += kStepInput;
    }
    // The bytes before the NUL or the limit, fewer than a line, none of them
    // a NUL.
    const auto allowed = static_cast<std::size_t>(text + limit - step);
    step += finishText(encoder, output, step, std::min(remaining, allowed));
    output.finish();
    return static_cast<std::size_t>(step - text);
}

} // namespace

// The kernel reads nothing beyond what it takes; like the others it leaves the
// last kEncodeReadBeyond bytes it is given, which may lie past those the
// caller wants encoded.
NIMBAL_AVX512 std::size_t encodeAvx512(const unsigned char* in, std::size_t size, char* out) {
    return encodeSteps<false>(in, size, out);
}

NIMBAL_AVX512 std::size_t encodeAvx512Streaming(const unsigned char* in, std::size_t size,
                                                char* out) {
    return encodeSteps<true>(in, size, out);
}

NIMBAL_READS_PAST_NUL NIMBAL_AVX512 std::size_t encodeTextAvx512(const unsigned char* text,
                                                                 std::size_t limit, char* out) {
    return encodeTextSteps<false>(text, limit, out);
}

NIMBAL_READS_PAST_NUL NIMBAL_AVX512 std::size_t
encodeTextAvx512Streaming(const unsigned char* text, std::size_t limit, char* out) {
    return encodeTextSteps<true>(text, limit, out);
}

} // namespace nimbal::util::base64
