/*
 * Reads back a log shared by several writers and counts the lines that do not fit, the records
 * seen twice and those that never arrived. addText cuts the text at line feeds, addLine checks the
 * fields and addMessage marks the record as seen; whatever fails on the way goes to noteBad. The
 * missing counts are read from these marks, so they are final only once all text has been added.
 * Each piece given to addText has to end at a line feed, or its last line counts as torn.
 */
#include "multiprocess/log_check.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace nimbal::test {
namespace {

constexpr std::string_view kSeparator = " | ";
constexpr std::size_t kFields = 10;
constexpr std::size_t kShownBadLines = 5;

bool isDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// "07/04/11 09:05:00:042": the POSIX locale's date and time, then milliseconds.
bool isTimeText(std::string_view text) {
    constexpr std::string_view kShape = "00/00/00 00:00:00:000";
    if (text.size() != kShape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '0' in the shape stands for any digit, and every other character must match itself.
        // Ranges are not checked.
        if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

bool splitFields(std::string_view line, std::array<std::string_view, kFields>& fields) {
    // Splits at the first nine separators only, so a later one stays inside the message.
    for (std::size_t i = 0; i + 1 < kFields; ++i) {
        const auto at = line.find(kSeparator);
        if (at == std::string_view::npos) {
            return false;
        }
        fields[i] = line.substr(0, at);
        line.remove_prefix(at + kSeparator.size());
    }
    fields[kFields - 1] = line;
    return true;
}

bool parseNumber(std::string_view text, long& number) {
    // from_chars would accept a minus sign, so digits are checked first. A number too large for
    // long is refused through ec.
    if (!isDigits(text)) {
        return false;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// "writer W record N"
bool parseRecord(std::string_view message, long& writer, long& record) {
    constexpr std::string_view kWriter = "writer ";
    constexpr std::string_view kRecord = " record ";
    if (message.substr(0, kWriter.size()) != kWriter) {
        return false;
    }
    message.remove_prefix(kWriter.size());
    const auto at = message.find(kRecord);
    return at != std::string_view::npos && parseNumber(message.substr(0, at), writer) &&
           parseNumber(message.substr(at + kRecord.size()), record);
}

} // namespace

// One mark for each expected record: 3 writers with 100 records make 300. Neither number may be
// negative, since both are converted to an unsigned size.
LogCheck::LogCheck(int writers, long recordsPerWriter)
    : writers_(writers), recordsPerWriter_(recordsPerWriter),
      seen_(static_cast<std::size_t>(writers) * static_cast<std::size_t>(recordsPerWriter), 0) {}

void LogCheck::addText(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            // A last line without its line feed was torn.
            noteBad(text);
            return;
        }
        addLine(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
}

long LogCheck::missingRecords() const {
    long missing = 0;
    for (const unsigned char count : seen_) {
        missing += count == 0 ? 1 : 0;
    }
    return missing;
}

long LogCheck::missingPrefill(long written) const {
    long missing = 0;
    for (long number = 1; number <= written; ++number) {
        const auto at = static_cast<std::size_t>(number - 1);
        // A number past the end of the marks was never seen. With 1 to 3 seen in order there are
        // four marks, so for 5 written, number 4 is missing by its zero and number 5 by the size.
        missing += at < prefillSeen_.size() && prefillSeen_[at] != 0 ? 0 : 1;
    }
    return missing;
}

void LogCheck::addLine(std::string_view line) {
    std::array<std::string_view, kFields> f;
    // addMessage comes last because it marks the record: a line with any other field wrong leaves
    // no mark and its record stays missing.
    const bool wellFormed = splitFields(line, f) && isTimeText(f[0]) && f[1] == "[INFO]" &&
                            isDigits(f[2]) && f[3] == "RXL" && f[4] == "writer" && f[6].empty() &&
                            f[7].empty() && isDigits(f[8]) && addMessage(f[5], f[9]);
    if (!wellFormed) {
        noteBad(line);
    }
}

bool LogCheck::addMessage(std::string_view component, std::string_view message) {
    if (component == "writer") {
        return message == "Build Version - 10.0.0.163" ||
               message == "Logging Level verbosity Set  to 4";
    }
    if (component == "Prefill") {
        return addPrefill(message);
    }
    long number = 0;
    long writer = 0;
    if (component != "LoadTest" || !parseRecord(message, writer, number) || writer >= writers_ ||
        number < 1 || number > recordsPerWriter_) {
        return false;
    }
    // Writers count from 0 and records from 1: writer 2, record 1 at 100 records each gives 200.
    // The checks above keep the index inside seen_.
    count(seen_[static_cast<std::size_t>(writer * recordsPerWriter_ + number - 1)]);
    return true;
}

bool LogCheck::addPrefill(std::string_view message) {
    constexpr std::string_view kPrefill = "prefill ";
    long number = 0;
    if (message.substr(0, kPrefill.size()) != kPrefill ||
        !parseNumber(message.substr(kPrefill.size()), number) || number < 1) {
        return false;
    }
    // Counts repeated lines too, unlike the marks.
    ++prefill_;
    const auto at = static_cast<std::size_t>(number - 1);
    if (at >= prefillSeen_.size()) {
        // Doubling keeps growth cheap for rising numbers: index 4 with four marks gives max(5, 8)
        // = 8, the new ones zero.
        prefillSeen_.resize(std::max(at + 1, 2 * prefillSeen_.size()), 0);
    }
    count(prefillSeen_[at]);
    return true;
}

// Each sighting after the first is a duplicate, so a record seen three times adds two.
void LogCheck::count(unsigned char& seen) {
    if (seen != 0) {
        ++duplicates_;
    }
    seen = 1;
}

void LogCheck::noteBad(std::string_view line) {
    ++badCount_;
    // Every bad line is counted, but only the first five are kept to be shown.
    if (bad_.size() < kShownBadLines) {
        bad_.emplace_back(line);
    }
}

// Builds a line that addLine can accept: the session fills the third and ninth fields and must be
// all digits, and the two fields after the component are empty.
std::string facadeLine(const std::string& sessionId, const std::string& component,
                       const std::string& message) {
    return "07/04/11 09:05:00:042 | [INFO] | " + sessionId + " | RXL | writer | " + component +
           " |  |  | " + sessionId + " | " + message;
}

} // namespace nimbal::test
