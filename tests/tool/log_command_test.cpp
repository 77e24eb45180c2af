/*
 * Runs the built tool as a child process and compares the records a run adds to the log file with
 * the ones expected. A row of kLogCases supplies arguments, exit status and records;
 * recordsAddedBy counts the log's lines, runs the tool, and has recordOf parse whatever lies
 * beyond that count. The log is not emptied between runs, so a result is right only while nothing
 * else writes to the same log.
 */
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nimbal::test::readLines;
using nimbal::test::runCommand;
using nimbal::test::sandbox;

// What a line of the log says, without its time, session and thread.
struct Record {
    std::string level;
    std::string component;
    std::string message;

    // Lets EXPECT_EQ compare whole vectors of records.
    bool operator==(const Record& other) const {
        return level == other.level && component == other.component && message == other.message;
    }
};

// Used by the test framework to show records readably when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Record& record) {
    return out << record.level << " " << record.component << " \"" << record.message << "\"";
}

// Fields: time | [LEVEL] | session | RXL | domain | component | | | thread | message.
Record recordOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Nine separators end the nine fields before the message. The rest of the line is taken uncut,
    // so a " | " inside a message stays part of it.
    for (int i = 0; i < 9; ++i) {
        const std::size_t bar = line.find(" | ", start);
        if (bar == std::string::npos) {
            // The whole line becomes the message, so a failure shows it. The empty component keeps
            // it from being filtered out with the tool's own lines.
            return {"malformed", "", line};
        }
        fields.push_back(line.substr(start, bar - start));
        start = bar + 3;
    }
    return {fields[1], fields[5], line.substr(start)};
}

std::string logPath() {
    return sandbox().home + "/Library/Logs/Tamis.log";
}

// The records that running the tool with `arguments` added to the log,
// leaving out the two lines each run writes when it sets its verbosity.
std::vector<Record> recordsAddedBy(const std::vector<std::string>& arguments, int& status) {
    const std::size_t before = nimbal::test::exists(logPath()) ? readLines(logPath()).size() : 0;
    std::vector<std::string> argv{NIMBAL_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    status = runCommand(argv);
    std::vector<Record> added;
    // A run that logs nothing may leave no file behind, which means no records and is not an
    // error.
    if (!nimbal::test::exists(logPath())) {
        return added;
    }
    const std::vector<std::string> lines = readLines(logPath());
    for (std::size_t i = before; i < lines.size(); ++i) {
        const Record record = recordOf(lines[i]);
        // Filtering goes by component, so a case that logged under "nimbal" itself would lose its
        // records here.
        if (record.component != "nimbal") {
            added.push_back(record);
        }
    }
    return added;
}

struct LogCase {
    // Also becomes the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> arguments;
    // 0 also when the verbosity holds the record back, 2 when the arguments are rejected.
    int status;
    std::vector<Record> records;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const LogCase& logCase, std::ostream* out) {
    *out << logCase.name;
}

class LogCommand : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogCommand, WritesExactlyTheRecordsAskedFor) {
    int status = -1;
    const std::vector<Record> added = recordsAddedBy(GetParam().arguments, status);
    EXPECT_EQ(status, GetParam().status);
    // Compares order and number too, so an extra, missing or swapped record fails.
    EXPECT_EQ(added, GetParam().records);
}

const LogCase kLogCases[] = {
    {"OneRecord",
     {"log", "info", "Setup", "Installer started"},
     0,
     {{"[INFO]", "Setup", "Installer started"}}},
    {"EachLevel", {"--verbosity", "6", "log", "fatal", "C", "m"}, 0, {{"[FATAL]", "C", "m"}}},
    {"NumberedRecords",
     {"log", "--count", "3", "warn", "Setup", "step"},
     0,
     {{"[WARN]", "Setup", "step 1"}, {"[WARN]", "Setup", "step 2"}, {"[WARN]", "Setup", "step 3"}}},
    {"MessageIsDataNotAFormat",
     {"--verbosity", "6", "log", "trace", "C", "100% %s %n"},
     0,
     {{"[TRACE]", "C", "100% %s %n"}}},
    {"BelowTheDefaultVerbosity", {"log", "debug", "C", "hidden"}, 0, {}},
    {"SwfText",
     {"log", "--swf", "ERROR|||UI|||Disk almost full"},
     0,
     {{"[ERROR]", "UI", "Disk almost full"}}},
    {"SwfTextFollowsTheVerbosity",
     {"--verbosity", "6", "log", "--swf", "DEBUG|||UI|||shown"},
     0,
     {{"[DEBUG]", "UI", "shown"}}},
    {"SwfTextBelowTheVerbosity", {"--verbosity", "1", "log", "--swf", "WARN|||UI|||hidden"}, 0, {}},
    {"UnknownLevel", {"log", "loud", "C", "m"}, 2, {}},
    {"MissingMessage", {"log", "info", "C"}, 2, {}},
    {"BadCount", {"log", "--count", "many", "info", "C", "m"}, 2, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LogCommand, ::testing::ValuesIn(kLogCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// --path reads only: it names the log once there is one.
TEST(LogCommandPath, PrintsTheLogOfTheConsoleUsersHome) {
    // Writes a record first, so the test does not depend on another one having created the log.
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "log", "info", "C", "a record"}), 0);
    std::string output;
    ASSERT_EQ(runCommand({NIMBAL_TOOL, "log", "--path"}, &output), 0);
    EXPECT_EQ(output, logPath() + "\n");
}

} // namespace
