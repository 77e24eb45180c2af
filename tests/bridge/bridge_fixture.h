#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbal::test {

// One line of Tamis.log, split into the fields the bridge's tests look at.
struct LogLine {
    std::string level; // "INFO", without the brackets
    std::string subDomain;
    std::string component;
    std::string message;

    bool operator==(const LogLine& other) const {
        return level == other.level && subDomain == other.subDomain &&
               component == other.component && message == other.message;
    }
};
void PrintTo(const LogLine& line, std::ostream* out);

// The fixed install locations, staged under the sandbox's system root.
extern const char* const kLauncherPath;
extern const char* const kDefaultBrokerPath;

// Every bridge test starts with a reset fake bus, nothing installed, the
// bridge's waits recorded instead of slept, the process log at verbosity 4,
// and reads back only the log lines written after its start.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes a file (or a folder) at an absolute location under the system root.
    static void stage(const std::string& absolutePath, bool asFolder = false);
    static void installBothServices();
    // Lets trace lines through, as the rxl.trace marker file does.
    static void enableTraceLines();

    std::vector<LogLine> newLogLines() const;

private:
    std::size_t logStart = 0;
};

} // namespace nimbal::test
