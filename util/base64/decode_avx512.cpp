// Decoding sixty-four characters a step with AVX-512 VBMI: a two-register
// byte permute looks every character up in a table of all 128 ASCII codes at
// once, two multiply-adds join the four 6-bit values of each group, and a
// byte permute packs the forty-eight bytes together.
#include "util/base64/avx512_permute.h"
#include "util/base64/kernels.h"

#include <immintrin.h>

#include <array>
#include <cstdint>

namespace nimbal::util::base64 {
namespace {

constexpr std::size_t kStepInput = 64;
constexpr std::size_t kStepOutput = 48;
constexpr std::size_t kVectorAlignment = 64;
// Only long texts take the aligning head, after which the loads fall on
// whole cache lines.
constexpr std::size_t kAlignFrom = 512;
constexpr std::uint8_t kNotInAlphabet = 0x80;

using AsciiTable = std::array<std::uint8_t, 128>;

// The value of each alphabet character, and kNotInAlphabet for every other
// ASCII code; the pad and the taken punctuation are not in the alphabet
// either, so the rule-by-rule path sees them.
constexpr AsciiTable makeValues() {
    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    AsciiTable values{};
    for (auto& value : values) {
        value = kNotInAlphabet;
    }
    for (std::uint8_t value = 0; value < 64; ++value) {
        values[static_cast<unsigned char>(kAlphabet[value])] = value;
    }
    return values;
}

alignas(64) constexpr AsciiTable kValues = makeValues();

// Output byte 3g + k comes from byte 2 - k of the 32-bit lane of group g,
// where the multiply-adds left the group's 24 bits with its first byte
// highest; the last sixteen bytes are never stored.
using ByteOrder = std::array<std::uint8_t, 64>;

constexpr ByteOrder makePackOrder() {
    ByteOrder order{};
    for (unsigned byte = 0; byte < kStepOutput; ++byte) {
        order[byte] = static_cast<std::uint8_t>(byte / 3 * 4 + 2 - byte % 3);
    }
    return order;
}

alignas(64) constexpr ByteOrder kPackOrder = makePackOrder();

NIMBAL_AVX512 __m512i joinGroups(__m512i values) {
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    return _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
}

struct Decoder {
    __m512i low;
    __m512i high;
    __m512i order;

    NIMBAL_AVX512 Decoder()
        : low(_mm512_load_si512(kValues.data())), high(_mm512_load_si512(kValues.data() + 64)),
          order(_mm512_load_si512(kPackOrder.data())) {}

    // A code of 128 or more indexes the table by its low seven bits, so its
    // own high bit marks it as well as the table's mark does.
    NIMBAL_AVX512 __mmask64 notInAlphabet(__m512i chars, __m512i& values) const {
        values = _mm512_permutex2var_epi8(low, chars, high);
        return _mm512_movepi8_mask(_mm512_or_si512(values, chars));
    }

    NIMBAL_AVX512 __m512i bytesOf(__m512i values) const {
        return permuteBytes(order, joinGroups(values));
    }
};

// The step's forty-eight bytes, stored as thirty-two and sixteen: a masked
// store writes no more, but took longer on large inputs.
NIMBAL_AVX512 void storeStep(char* out, __m512i bytes) {
    constexpr __mmask8 kEveryWord = 0xF; // the four words of each part stored
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm512_maskz_extracti64x4_epi64(kEveryWord, bytes, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                     _mm512_maskz_extracti32x4_epi32(kEveryWord, bytes, 2));
}

// Whole groups up to the next 64-byte boundary of the input, with a masked
// load and store: a load of sixty-four characters that crosses cache lines
// made large inputs a third slower. Returns how many characters it took,
// none where the boundary is not whole groups away or a character on the
// way is not in the alphabet. Inlined into each kernel, which then keeps the
// decoder's tables in registers rather than on the stack (about a twentieth
// of a 64-character decode).
__attribute__((always_inline)) inline NIMBAL_AVX512 std::size_t
decodeHead(const Decoder& decoder, const unsigned char* in, std::size_t size, char* out,
           std::size_t room) {
    const std::size_t head =
        (kVectorAlignment - reinterpret_cast<std::uintptr_t>(in) % kVectorAlignment) %
        kVectorAlignment;
    if (head % 4 != 0 || head > size || head / 4 * 3 > room) {
        return 0;
    }
    const __mmask64 load = firstBytes(head);
    __m512i values;
    const __m512i chars = _mm512_maskz_loadu_epi8(load, in);
    if ((decoder.notInAlphabet(chars, values) & load) != 0) {
        return 0;
    }
    _mm512_mask_storeu_epi8(out, firstBytes(head / 4 * 3), decoder.bytesOf(values));
    return head;
}

// Four steps make three whole lines of output.
constexpr std::size_t kRound = 4;
constexpr std::size_t kRoundInput = kRound * kStepInput;
constexpr std::size_t kRoundOutput = kRound * kStepOutput;

// The orders that pack four steps' joined groups into three registers of
// contiguous output, each from two steps: output byte b is byte 2 - b % 3 of
// the 32-bit lane of group b / 3.
constexpr ByteOrder makeRoundOrder(unsigned line) {
    ByteOrder order{};
    for (unsigned byte = 0; byte < kLine; ++byte) {
        const unsigned at = line * kLine + byte;
        const unsigned step = at / kStepOutput;
        const unsigned inStep = at % kStepOutput;
        const unsigned source = step - line * kLine / kStepOutput; // 0: the first register
        order[byte] = static_cast<std::uint8_t>(source * 64 + inStep / 3 * 4 + 2 - inStep % 3);
    }
    return order;
}

alignas(64) constexpr std::array<ByteOrder, 3> kRoundOrders = {makeRoundOrder(0), makeRoundOrder(1),
                                                               makeRoundOrder(2)};

// Rounds of four steps written with streaming stores, as whole aligned lines:
// three registers of contiguous output a round, each line made of two of them
// by one two-register permute, so that the output may start anywhere. The
// first round and the last register go with ordinary stores, which cover the
// part lines at either end. Stops before a round with a character outside the
// alphabet, and leaves the rest to the step-by-step loop.
NIMBAL_AVX512 std::size_t streamRounds(const Decoder& decoder, const unsigned char* in,
                                       std::size_t size, char* out, std::size_t room) {
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(out) % kLine;
    const __m512i lines = lineOrder(misalignment);
    const __m512i first = _mm512_load_si512(kRoundOrders[0].data());
    const __m512i second = _mm512_load_si512(kRoundOrders[1].data());
    const __m512i third = _mm512_load_si512(kRoundOrders[2].data());
    char* line = out - misalignment;
    __m512i previous = _mm512_setzero_si512();
    std::size_t taken = 0;
    std::size_t made = 0;
    for (; size - taken >= kRoundInput && room - made >= kRoundOutput;
         taken += kRoundInput, made += kRoundOutput) {
        __m512i groups[kRound];
        __mmask64 outside = 0;
        for (std::size_t step = 0; step < kRound; ++step) {
            __m512i values;
            outside |=
                decoder.notInAlphabet(_mm512_loadu_si512(in + taken + step * kStepInput), values);
            groups[step] = joinGroups(values);
        }
        if (outside != 0) {
            break;
        }
        const __m512i a = _mm512_permutex2var_epi8(groups[0], first, groups[1]);
        const __m512i b = _mm512_permutex2var_epi8(groups[1], second, groups[2]);
        const __m512i c = _mm512_permutex2var_epi8(groups[2], third, groups[3]);
        if (made == 0) {
            _mm512_storeu_si512(out, a);
            _mm512_storeu_si512(out + kLine, b);
            _mm512_storeu_si512(out + 2 * kLine, c);
        } else {
            // Each line holds the end of one register and the start of the next.
            _mm512_stream_si512(reinterpret_cast<__m512i*>(line),
                                _mm512_permutex2var_epi8(previous, lines, a));
            _mm512_stream_si512(reinterpret_cast<__m512i*>(line + kLine),
                                _mm512_permutex2var_epi8(a, lines, b));
            _mm512_stream_si512(reinterpret_cast<__m512i*>(line + 2 * kLine),
                                _mm512_permutex2var_epi8(b, lines, c));
        }
        line += 3 * kLine;
        previous = c;
    }
    if (made != 0) {
        _mm512_storeu_si512(out + made - kLine, previous);
        _mm_sfence();
    }
    return taken;
}

template <bool kStreaming>
NIMBAL_AVX512 std::size_t decodeSteps(const unsigned char* in, std::size_t size, char* out,
                                      std::size_t room) {
    const Decoder decoder;
    std::size_t taken = size >= kAlignFrom ? decodeHead(decoder, in, size, out, room) : 0;
    std::size_t made = taken / 4 * 3;
    if (kStreaming) {
        const std::size_t streamed =
            streamRounds(decoder, in + taken, size - taken, out + made, room - made);
        taken += streamed;
        made += streamed / 4 * 3;
    }
    for (; size - taken >= kStepInput && room - made >= kStepOutput;
         taken += kStepInput, made += kStepOutput) {
        __m512i values;
        if (decoder.notInAlphabet(_mm512_loadu_si512(in + taken), values) != 0) {
            break;
        }
        storeStep(out + made, decoder.bytesOf(values));
    }
    return taken;
}

} // namespace

NIMBAL_AVX512 std::size_t decodeAvx512(const unsigned char* in, std::size_t size, char* out,
                                       std::size_t room) {
    return decodeSteps<false>(in, size, out, room);
}

NIMBAL_AVX512 std::size_t decodeAvx512Streaming(const unsigned char* in, std::size_t size,
                                                char* out, std::size_t room) {
    return decodeSteps<true>(in, size, out, room);
}

} // namespace nimbal::util::base64
