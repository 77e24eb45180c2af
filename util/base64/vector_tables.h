#pragma once

#include <array>
#include <cstdint>

// The sixteen-entry tables that the vector kernels look up by nibble with a
// byte shuffle. They are worked out here from the alphabet's ranges rather
// than written as magic numbers.
namespace nimbal::util::base64::vector_tables {

using Table = std::array<std::int8_t, 16>;

// Encoding: a 6-bit value becomes its character by adding an offset that
// depends only on its range. The ranges are numbered by saturating the value
// down by 51 (0 for 0-51, 1-12 for 52-63) and adding one to every value past
// the capitals (so 0 for 0-25, 1 for 26-51, 2-13 for 52-63); the table holds
// the offset for each number.
constexpr std::uint8_t kEncodeSaturate = 51;
constexpr std::uint8_t kEncodeLastCapital = 25;

constexpr Table makeEncodeOffsets() {
    Table offsets{};
    offsets[0] = 'A';
    offsets[1] = 'a' - 26;
    for (int index = 2; index <= 11; ++index) {
        offsets[index] = '0' - 52;
    }
    offsets[12] = '+' - 62;
    offsets[13] = '/' - 63;
    return offsets;
}

// Decoding: a byte is a character of the alphabet when the entries for its
// low and its high nibble share no bit. Each bit stands for a set of high
// nibbles, and the low-nibble entry sets it where the low nibble is not an
// alphabet character within that set.
enum : std::uint8_t {
    kRowPunctuation = 0x01, // 0x2_: only "+" and "/"
    kRowDigits = 0x02,      // 0x3_: "0" to "9"
    kRowFromOne = 0x04,     // 0x4_ and 0x6_: all but the first ("@", "`")
    kRowToTen = 0x08,       // 0x5_ and 0x7_: up to "Z" and "z"
    kRowNone = 0x10,        // every other high nibble, 0x80 and above too
};

constexpr Table makeHighNibbleRows() {
    Table rows{};
    for (int high = 0; high < 16; ++high) {
        rows[high] = kRowNone;
    }
    rows[0x2] = kRowPunctuation;
    rows[0x3] = kRowDigits;
    rows[0x4] = rows[0x6] = kRowFromOne;
    rows[0x5] = rows[0x7] = kRowToTen;
    return rows;
}

constexpr Table makeLowNibbleRejects() {
    Table rejects{};
    for (int low = 0; low < 16; ++low) {
        int bits = kRowNone;
        if (low != ('+' & 0xF) && low != ('/' & 0xF)) {
            bits |= kRowPunctuation;
        }
        if (low > 9) {
            bits |= kRowDigits;
        }
        if (low == 0) {
            bits |= kRowFromOne;
        }
        if (low > ('Z' & 0xF)) {
            bits |= kRowToTen;
        }
        rejects[low] = static_cast<std::int8_t>(bits);
    }
    return rejects;
}

// A character's value is the character plus an offset chosen by its high
// nibble; "/" shares its nibble with "+", so its index is lowered by one.
constexpr Table makeDecodeOffsets() {
    Table offsets{};
    offsets[('/' >> 4) - 1] = 63 - '/';
    offsets['+' >> 4] = 62 - '+';
    offsets['0' >> 4] = 52 - '0';
    offsets['A' >> 4] = offsets['P' >> 4] = -'A';
    offsets['a' >> 4] = offsets['p' >> 4] = 26 - 'a';
    return offsets;
}

constexpr Table kEncodeOffsets = makeEncodeOffsets();
constexpr Table kHighNibbleRows = makeHighNibbleRows();
constexpr Table kLowNibbleRejects = makeLowNibbleRejects();
constexpr Table kDecodeOffsets = makeDecodeOffsets();

} // namespace nimbal::util::base64::vector_tables
