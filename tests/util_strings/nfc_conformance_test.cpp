// NFC against the Unicode Character Database's own conformance file. Debian's
// unicode-data ships it compressed; it is unpacked into the sandbox.
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_strings.h>

#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

// The plain file is preferred; the packed one is the fallback when no unpacked copy is installed.
constexpr const char* kPlainFile = "/usr/share/unicode/NormalizationTest.txt";
constexpr const char* kPackedFile = "/usr/share/unicode/NormalizationTest.txt.bz2";

// Gives the path of a readable text file, or the empty string when neither form is there or
// unpacking fails. The test turns an empty path into a skip, so a machine without the data does
// not count as a failure.
std::string conformanceFile() {
    if (nimbal::test::exists(kPlainFile)) {
        return kPlainFile;
    }
    if (!nimbal::test::exists(kPackedFile)) {
        return {};
    }
    std::string unpacked = nimbal::test::sandbox().folder + "/NormalizationTest.txt";
    nimbal::test::ChildOptions options;
    options.standardOutputFile = unpacked;
    // bzip2 with -dc writes the text to standard output, which goes to the sandbox file, so the
    // packed original stays as it is. A nonzero exit drops the path, and a half-written file is
    // not taken for the real one.
    if (nimbal::test::runCommand({"/usr/bin/bzip2", "-dc", kPackedFile}, nullptr, options) != 0) {
        return {};
    }
    return unpacked;
}

// Picks the sequence length from the size of c and puts six bits in each trailing byte. U+0307
// takes the second branch: 0xC0 | 0x0C gives CC and 0x80 | 0x07 gives 87. Surrogates and values
// above U+10FFFF are not refused, so a caller must keep them out.
void appendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// "0044 0307" as UTF-8.
std::string textOfCodePoints(const std::string& field) {
    // Reading by whitespace means an empty field gives the empty text. std::stoul throws on a word
    // that does not start with a hex number.
    std::istringstream in(field);
    std::string out;
    for (std::string hex; in >> hex;) {
        appendUtf8(static_cast<char32_t>(std::stoul(hex, nullptr, 16)), out);
    }
    return out;
}

// The text goes in as a C string and so ends at its first NUL; this is why the sweep over single
// characters starts at 1.
std::string nfc(const std::string& text) {
    std::string out;
    utilGetNFCNativeStringFromArray(text.c_str(), out);
    return out;
}

struct Conformance {
    int lines = 0;
    int failures = 0;
    std::set<char32_t> partOneCharacters;
    std::ostringstream report;

    void expect(bool held, int lineNumber, const std::string& line, const char* rule) {
        // The count goes up for each broken rule, but the report stops after ten, which keeps the
        // message short if the whole file fails. The order of the && matters: a rule that holds
        // must not reach the increment.
        if (!held && ++failures <= 10) {
            report << "line " << lineNumber << " (" << rule << "): " << line << "\n";
        }
    }

    // c2 == NFC(c1) == NFC(c2) == NFC(c3), c4 == NFC(c4) == NFC(c5)
    void checkLine(const std::string& line, int lineNumber) {
        // Columns c1 to c5 of the file are column[0] to column[4]. What follows the fifth
        // semicolon, the file's remark, is left unread.
        std::string column[5];
        std::istringstream fields(line);
        for (std::string& c : column) {
            std::string field;
            std::getline(fields, field, ';');
            c = textOfCodePoints(field);
        }
        ++lines;
        expect(nfc(column[0]) == column[1], lineNumber, line, "c2 == NFC(c1)");
        expect(nfc(column[1]) == column[1], lineNumber, line, "c2 == NFC(c2)");
        expect(nfc(column[2]) == column[1], lineNumber, line, "c2 == NFC(c3)");
        expect(nfc(column[3]) == column[3], lineNumber, line, "c4 == NFC(c4)");
        expect(nfc(column[4]) == column[3], lineNumber, line, "c4 == NFC(c5)");
    }
};

TEST(NfcConformance, EveryLineOfTheNormalizationTestHoldsForNfc) {
    const std::string path = conformanceFile();
    if (path.empty()) {
        GTEST_SKIP() << "NormalizationTest.txt is not installed (Debian package unicode-data)";
    }
    Conformance conformance;
    bool inPartOne = false;
    int lineNumber = 0;
    for (const std::string& line : nimbal::test::readLines(path)) {
        // Counted before comments and blank lines are skipped, so that reported numbers match the
        // file.
        ++lineNumber;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '@') {
            // A prefix test: the part heading carries a remark after its name. The next heading of
            // another part switches the flag off again.
            inPartOne = line.rfind("@Part1", 0) == 0;
            continue;
        }
        conformance.checkLine(line, lineNumber);
        if (inPartOne) {
            // Part 1 has a single code point in its first column, so the text before the first
            // semicolon is the character itself.
            conformance.partOneCharacters.insert(
                static_cast<char32_t>(std::stoul(line.substr(0, line.find(';')), nullptr, 16)));
        }
    }
    EXPECT_EQ(conformance.failures, 0) << conformance.report.str();
    // The file holds some eighteen thousand cases; far fewer means it was not
    // read as it should have been.
    EXPECT_GT(conformance.lines, 15000);
    EXPECT_GT(conformance.partOneCharacters.size(), 10000U);

    // Every character that Part 1 does not list is its own NFC.
    int unchanged = 0;
    // Surrogates are left out because they have no valid UTF-8 form.
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || conformance.partOneCharacters.count(c) != 0) {
            continue;
        }
        std::string text;
        appendUtf8(c, text);
        if (nfc(text) == text) {
            ++unchanged;
        } else {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(c)
                          << " changed under NFC";
            // One changed character is enough to fail; going on could add a failure for a million
            // more.
            break;
        }
    }
    // From 1 to 0x10FFFF there are 1,114,111 values, less 2,048 surrogates, which leaves 1,112,063
    // before the Part 1 characters are taken out.
    EXPECT_GT(unchanged, 1000000);
}

} // namespace
