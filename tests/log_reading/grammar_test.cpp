/*
 * Checks how a line of log text splits into a record, how lines join into one record, how times
 * are read and written, and how awkward bytes are escaped for output. The two parameterized suites
 * push a row's text through a parser and compare it with the values in that row; the other tests
 * drive RecordAssembler line by line or loop over a local table. Expected local times come from
 * local(), so they follow the time zone of the machine, while the two rows that name an offset are
 * compared with an absolute number.
 */
#include "logging/reading/byte_escape.h"
#include "logging/reading/log_record.h"
#include "logging/reading/log_time.h"
#include "logging/reading/record_assembler.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

using zuda::reading::EscapeSet;
using zuda::reading::LogRecord;
using zuda::reading::Millis;

// What a line is expected to split into; `thread` empty and `isRecord`
// false for a continuation line.
struct LineCase {
    // Becomes part of the test's name, so it must be unique in its table and hold letters, digits
    // or underscores, or GoogleTest refuses the suite.
    const char* name;
    std::string line;
    bool isRecord;
    std::string level;
    std::string component;
    // The second of the two fields between component and thread. In the German row those fields
    // are "a" and "b", and "b" is expected here.
    std::string context2;
    std::string thread;
    std::string message;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter.
// Without it, a failure would show the bytes of the struct.
void PrintTo(const LineCase& lineCase, std::ostream* out) {
    *out << lineCase.name;
}

// The result is 1,022 bytes long and ends in a lead byte with nothing after it. The row that uses
// it expects the same bytes back, so splitting a line must not depend on the message being valid
// UTF-8.
std::string longMessageCutInACharacter() {
    // 1,021 ASCII bytes and the first byte of a two-byte character: where the
    // formatting limit of 1,022 characters cuts "…é".
    return std::string(1021, 'a') + "\xc3";
}

// Where a separator also occurs inside a field, the row fixes which side gets it: "A | B" before
// the two empty fields stays in the component, and "a | [ERROR] | 3 | b" after the thread stays in
// the message. The binary row gives its length, 6, because a plain literal would end at the zero
// byte. The unknown-locale date is split into several literals because a hex escape takes in all
// hex digits that follow, so the "12" would otherwise join the escape before it.
const LineCase kLines[] = {
    {"CLocale",
     "12/24/26 23:45:28:995 | [INFO] | 731 | RXL | Installer | Bridge |  |  | 15102 | Started",
     true, "INFO", "Bridge", "", "15102", "Started"},
    {"EnglishUs", "12/24/2026 11:45:29 PM:009 | [ERROR] | 7 | RXL | Setup | Disk |  |  | 8 | full",
     true, "ERROR", "Disk", "", "8", "full"},
    {"German", "24.12.2026 23:45:29:002 | [WARN] | 7 | RXL | s | c | a | b | 9 | m", true, "WARN",
     "c", "b", "9", "m"},
    {"MessageWithSeparators",
     "12/24/26 23:45:28:995 | [INFO] | 1 | RXL | s | C |  |  | 2 | a | [ERROR] | 3 | b", true,
     "INFO", "C", "", "2", "a | [ERROR] | 3 | b"},
    {"ComponentWithSeparator",
     "12/24/26 23:45:28:995 | [INFO] | 1 | RXL | s | A | B |  |  | 2 | msg", true, "INFO", "A | B",
     "", "2", "msg"},
    {"NoThreadId", "12/24/26 23:45:28:995 | [DEBUG] | 1 | RXL | s | C |  |  |  | m", true, "DEBUG",
     "C", "", "", "m"},
    {"EmptyMessage", "12/24/26 23:45:28:995 | [FATAL] | 1 | RXL | s | C |  |  | 2 | ", true,
     "FATAL", "C", "", "2", ""},
    {"LevelOutsideTheTable", "12/24/26 23:45:28:995 | [ALL] | 1 | RXL | s | C |  |  | 2 | m", true,
     "ALL", "C", "", "2", "m"},
    {"TimeInAnUnknownLocale",
     "2026\xe5\xb9\xb4"
     "12\xe6\x9c\x88"
     "24\xe6\x97\xa5 23:45:29:009 | [INFO] | 1 | RXL | s | C |  |  | 2 | m",
     true, "INFO", "C", "", "2", "m"},
    {"CutAtTheFormattingLimit",
     "12/24/26 23:45:28:995 | [INFO] | 1 | RXL | s | C |  |  | 2 | " + longMessageCutInACharacter(),
     true, "INFO", "C", "", "2", longMessageCutInACharacter()},
    {"BinaryBytes",
     std::string("12/24/26 23:45:28:995 | [INFO] | 1 | RXL | s | C |  |  | 2 | ") +
         std::string("\x1b[2J\x00\xff", 6),
     true, "INFO", "C", "", "2", std::string("\x1b[2J\x00\xff", 6)},
    {"ContinuationThatLooksLikeARecord", "line2 | [ERROR] | fake", false, "", "", "", "", ""},
    {"UnknownLevel", "12/24/26 23:45:28:995 | [LOUD] | 1 | RXL | s | C |  |  | 2 | m", false, "",
     "", "", "", ""},
    {"TooFewFields", "12/24/26 23:45:28:995 | [INFO] | 1 | RXL | s | C | 2 | m", false, "", "", "",
     "", ""},
    {"NoTimeBefore", "hello | [INFO] | 1 | RXL | s | C |  |  | 2 | m", false, "", "", "", "", ""},
    {"EmptyLine", "", false, "", "", "", "", ""},
};

class RecordLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(RecordLine, SplitsIntoItsFields) {
    const LineCase& expected = GetParam();
    LogRecord record;
    // Fatal on purpose: if the line was wrongly refused, the fields compared below would say
    // nothing useful.
    ASSERT_EQ(zuda::reading::parseRecordLine(expected.line, record), expected.isRecord);
    // For a refused line the content of the record is left unchecked, so a continuation row can
    // leave its remaining columns empty.
    if (!expected.isRecord) {
        return;
    }
    EXPECT_EQ(record.level(), expected.level);
    // All record rows carry the same domain, which is why it is a constant here and not a column
    // of the table.
    EXPECT_EQ(record.domain(), "RXL");
    EXPECT_EQ(record.component(), expected.component);
    EXPECT_EQ(record.context2(), expected.context2);
    EXPECT_EQ(record.thread(), expected.thread);
    EXPECT_EQ(record.message(), expected.message);
}

INSTANTIATE_TEST_SUITE_P(Lines, RecordLine, ::testing::ValuesIn(kLines),
                         [](const auto& param) { return std::string(param.param.name); });

// A record can't be handed out when its first line arrives, because continuation lines may still
// follow. addLine therefore returns true when a line makes an earlier record complete, and finish
// hands out what is still held at the end of the input. Here four lines give three records: the
// stray line, "two" with its continuation, and "next".
TEST(RecordAssembler, JoinsContinuationLinesAndKeepsStrayLeadingLines) {
    zuda::reading::RecordAssembler assembler;
    std::vector<LogRecord> records;
    LogRecord done;
    for (const char* line : {
             "left over from a cut",
             "12/24/26 23:45:28:995 | [WARN] | 1 | RXL | s | C |  |  | 2 | two",
             "line2 | [ERROR] | fake",
             "12/24/26 23:45:29:000 | [INFO] | 1 | RXL | s | C |  |  | 2 | next",
         }) {
        if (assembler.addLine(line, done)) {
            records.push_back(done);
        }
    }
    // Without this call the last record, "next", would be lost, as no further line comes to
    // complete it.
    if (assembler.finish(done)) {
        records.push_back(done);
    }
    ASSERT_EQ(records.size(), 3U);
    EXPECT_FALSE(records[0].wellFormed);
    EXPECT_EQ(records[0].message(), "left over from a cut");
    EXPECT_EQ(records[1].message(), "two\nline2 | [ERROR] | fake");
    EXPECT_EQ(records[2].message(), "next");
    // Both times are optional and are dereferenced below, so they must be present first.
    ASSERT_TRUE(records[1].time && records[2].time);
    // From 28 s 995 ms to 29 s 000 ms is 5 ms, which also shows that the part after the last colon
    // counts as milliseconds.
    EXPECT_EQ(*records[2].time - *records[1].time, 5);
}

TEST(RecordAssembler, PlacesARecordWhoseTimeCannotBeReadAfterTheOneBefore) {
    zuda::reading::RecordAssembler assembler;
    LogRecord first;
    LogRecord unreadable;
    assembler.addLine("12/24/26 23:45:28:995 | [INFO] | 1 | RXL | s | C |  |  | 2 | a", first);
    // The second line has the shape of a record although its date is impossible, so it must
    // complete the first record and not be appended to it as a continuation.
    ASSERT_TRUE(
        assembler.addLine("99/99/99 99:99:99:000 | [INFO] | 1 | RXL | s | C |  |  | 2 | b", first));
    ASSERT_TRUE(assembler.finish(unreadable));
    EXPECT_FALSE(unreadable.time);
    // The time itself stays empty, while sortTime borrows the time of the record before, which
    // keeps the record in place when records are ordered by time.
    EXPECT_EQ(unreadable.sortTime, first.time);
}

// Builds the expected instant through mktime, independently of the parser under test. The struct
// counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
Millis local(int year, int month, int day, int hour, int minute, int second, int ms) {
    struct tm civil {};
    civil.tm_year = year - 1900;
    civil.tm_mon = month - 1;
    civil.tm_mday = day;
    civil.tm_hour = hour;
    civil.tm_min = minute;
    civil.tm_sec = second;
    // A negative value makes mktime work out whether daylight saving time applies. Zero would
    // claim standard time and shift summer dates by an hour in zones that observe it.
    civil.tm_isdst = -1;
    return static_cast<Millis>(std::mktime(&civil)) * 1000 + ms;
}

struct TimeCase {
    const char* name;
    const char* text;
    // The time of the line before, used to settle a day/month that reads two ways; empty when
    // there is no such line.
    std::optional<Millis> reference;
    // Empty when the text must be refused.
    std::optional<Millis> expected;
};

void PrintTo(const TimeCase& timeCase, std::ostream* out) {
    *out << timeCase.name;
}

class LineTime : public ::testing::TestWithParam<TimeCase> {};

// For "01/02/26" the candidates are 2 January and 1 February. After 1 January both lie ahead and
// the nearer one, 2 January, wins; after 31 January only 1 February still lies ahead. With no
// reference, "05/04/2026" is expected as 5 April.
TEST_P(LineTime, ReadsTheLocaleOfTheLine) {
    EXPECT_EQ(zuda::reading::parseLineTime(GetParam().text, GetParam().reference),
              GetParam().expected);
}

// The texts that strftime("%x %X") and ":%.3d" make in each locale.
const TimeCase kTimes[] = {
    {"C", "12/24/26 23:45:28:995", std::nullopt, local(2026, 12, 24, 23, 45, 28, 995)},
    {"EnglishUs", "12/24/2026 11:45:29 PM:009", std::nullopt, local(2026, 12, 24, 23, 45, 29, 9)},
    {"EnglishUsMidnight", "12/24/2026 12:00:01 AM:000", std::nullopt,
     local(2026, 12, 24, 0, 0, 1, 0)},
    {"EnglishGb", "24/12/26 23:45:29:002", std::nullopt, local(2026, 12, 24, 23, 45, 29, 2)},
    {"German", "24.12.2026 23:45:29:002", std::nullopt, local(2026, 12, 24, 23, 45, 29, 2)},
    {"French", "05/04/2026 10:00:00:000", std::nullopt, local(2026, 4, 5, 10, 0, 0, 0)},
    {"YearFirst", "2026-12-24 23:45:29:002", std::nullopt, local(2026, 12, 24, 23, 45, 29, 2)},
    // A day/month that also reads as month/day: the reading nearest after the
    // line before wins, whichever locale wrote it.
    {"AmbiguousAfterJanuaryFirst", "01/02/26 10:00:00:000", local(2026, 1, 1, 9, 0, 0, 0),
     local(2026, 1, 2, 10, 0, 0, 0)},
    {"AmbiguousAfterJanuaryThirtyFirst", "01/02/26 10:00:00:000", local(2026, 1, 31, 9, 0, 0, 0),
     local(2026, 2, 1, 10, 0, 0, 0)},
    {"AmbiguousEnglishGbAfterAGap", "02/01/26 10:00:00:000", local(2026, 1, 15, 9, 0, 0, 0),
     local(2026, 2, 1, 10, 0, 0, 0)},
    {"NoSuchDay", "02/30/26 10:00:00:000", std::nullopt, std::nullopt},
    {"NoMilliseconds", "12/24/26 23:45:28", std::nullopt, std::nullopt},
    {"PmPastTwelve", "12/24/2026 13:45:29 PM:009", std::nullopt, std::nullopt},
    {"NotATime", "hello:123", std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Locales, LineTime, ::testing::ValuesIn(kTimes),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(TimeSpec, ReadsWhatAUserTypes) {
    // The current time is passed in, so relative texts give the same result on each run: "22:15"
    // takes its date from here, and "-1h30min" is 5,400,000 ms earlier.
    const Millis now = local(2026, 12, 24, 23, 30, 0, 0);
    const std::pair<const char*, std::optional<Millis>> cases[] = {
        {"2026-12-24 23:00", local(2026, 12, 24, 23, 0, 0, 0)},
        {"2026-12-24T23:00:00", local(2026, 12, 24, 23, 0, 0, 0)},
        {"2026-12-24T23:00:00.250", local(2026, 12, 24, 23, 0, 0, 250)},
        {"2026-12-24", local(2026, 12, 24, 0, 0, 0, 0)},
        {"2026-12-24T22:00:00Z", 1798149600000},
        {"2026-12-24T23:00:00+01:00", 1798149600000},
        {"22:15", local(2026, 12, 24, 22, 15, 0, 0)},
        {"today", local(2026, 12, 24, 0, 0, 0, 0)},
        {"yesterday", local(2026, 12, 23, 0, 0, 0, 0)},
        {"now", now},
        {"-1h", now - 3600000},
        {"-30min", now - 1800000},
        {"-1h30min", now - 5400000},
        {"+2d", now + 2 * 86400000},
        {"10 min ago", now - 600000},
        {"2026-13-01", std::nullopt},
        {"-1 fortnight", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        // The text is added to the message because all rows share this one line, and the line
        // number alone would not tell which row failed.
        EXPECT_EQ(zuda::reading::parseTimeSpec(text, now), expected) << text;
    }
}

TEST(TimeOutput, GivesTheLocalOffsetAndTheMilliseconds) {
    const Millis time = local(2026, 12, 24, 23, 45, 28, 5);
    const std::string iso = zuda::reading::isoLocalTime(time);
    EXPECT_EQ(iso.substr(0, 23), "2026-12-24T23:45:28.005");
    // 23 characters of date and time and 6 of offset, such as "+01:00", make 29. The check is
    // fatal because the next line indexes the character at 23.
    ASSERT_EQ(iso.size(), 29U);
    EXPECT_TRUE(iso[23] == '+' || iso[23] == '-');
    // Read back, the text names the same instant.
    EXPECT_EQ(zuda::reading::parseTimeSpec(iso, 0), time);
}

TEST(ByteEscape, KeepsTextValidAndTerminalsSafe) {
    struct EscapeCase {
        std::string text;
        std::string forJson;
        std::string forTerminal;
    };
    // Each row gives the input and its two escaped forms. The JSON form replaces bytes that are
    // not valid UTF-8 and leaves control characters alone; the terminal form replaces both.
    // Escaping works byte by byte, so the two-byte control C2 85 becomes "\xc2\x85" and a
    // character cut after two bytes gives two escapes.
    const EscapeCase cases[] = {
        {"plain", "plain", "plain"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        {"\x1b]0;title\x07", "\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {std::string("a\0b", 3), std::string("a\0b", 3), "a\\x00b"},
        {"\t\x7f", "\t\x7f", "\\x09\\x7f"},
        {"\xc2\x85", "\xc2\x85", "\\xc2\\x85"},                 // C1 control NEL
        {"\xff\xfe", "\\xff\\xfe", "\\xff\\xfe"},               // never UTF-8
        {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},               // overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"ab\xe2\x82", "ab\\xe2\\x82", "ab\\xe2\\x82"},         // cut inside a character
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(zuda::reading::escapeBytes(c.text, EscapeSet::InvalidUtf8), c.forJson);
        EXPECT_EQ(zuda::reading::escapeBytes(c.text, EscapeSet::InvalidUtf8AndControls),
                  c.forTerminal);
    }
}

} // namespace
