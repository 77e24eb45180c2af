#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nimbal::test {

// Accounts for the records that a group of log writers left in a log file
// and its segments. Each record "writer W record N" must appear exactly once,
// and every line must be a whole, well-formed line of the facade. One pass
// over the text, so that millions of records stay cheap to check.
class LogCheck {
public:
    LogCheck(int writers, long recordsPerWriter);

    // Lines written straight into the file ("prefill N" of component
    // Prefill, numbered from 1) are well-formed too, and each of them must
    // appear once as well.
    void addText(std::string_view text);

    long missingRecords() const;
    // Of the prefill lines 1 to `written`.
    long missingPrefill(long written) const;
    long duplicateRecords() const { return duplicates_; }
    long prefillLines() const { return prefill_; }
    // The first few lines that were torn or malformed, for the failure text.
    const std::vector<std::string>& badLines() const { return bad_; }
    long badLineCount() const { return badCount_; }

private:
    void addLine(std::string_view line);
    bool addMessage(std::string_view component, std::string_view message);
    bool addPrefill(std::string_view message);
    void count(unsigned char& seen);
    void noteBad(std::string_view line);

    int writers_;
    long recordsPerWriter_;
    std::vector<unsigned char> seen_;
    std::vector<unsigned char> prefillSeen_;
    long duplicates_ = 0;
    long prefill_ = 0;
    long badCount_ = 0;
    std::vector<std::string> bad_;
};

// One line of the facade's format with the given component and message, as a
// writer of session `sessionId` would have written it.
std::string facadeLine(const std::string& sessionId, const std::string& component,
                       const std::string& message);

} // namespace nimbal::test
