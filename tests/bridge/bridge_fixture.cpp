/*
 * Gives the bridge tests a clean start and a way to read what the bridge logged. SetUp clears the
 * fake bus, swaps in the recording pause and notes how long the log file already is; the test then
 * stages files under the sandbox and calls the bridge. newLogLines reads the log from that noted
 * length onward and splits each line with parseLogLine. TearDown removes the staged files but
 * leaves the log itself, which is why the starting length is needed.
 */
#include "bridge_fixture.h"

#include "fake_bus.h"

#include "bridge/pause.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/logger.h>

#include <ostream>

namespace nimbal::test {
namespace {

constexpr const char* kSeparator = " | ";

std::string logsFolder() {
    return sandbox().home + "/Library/Logs";
}

std::string logFile() {
    return Logger::getInstance()->getLogFilePath();
}

// time | [LEVEL] | session | domain | subDomain | component | context1 |
// context2 | thread | message
LogLine parseLogLine(const std::string& text) {
    // Nine separators are consumed, so the message is whatever follows the ninth and may itself
    // contain " | " without being cut.
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    while (fields.size() < 9) {
        const std::string::size_type end = text.find(kSeparator, start);
        if (end == std::string::npos) {
            break;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + std::char_traits<char>::length(kSeparator);
    }
    // A line with too few fields is kept whole under the level "unparsed", so it shows up as a
    // mismatch in a test instead of vanishing.
    if (fields.size() < 9) {
        return LogLine{"unparsed", "", "", text};
    }
    const std::string& level = fields[1];
    // "[INFO]" has six characters, so substr(1, 4) gives "INFO". The size check keeps the unsigned
    // subtraction from wrapping on a level shorter than two characters.
    return LogLine{level.size() > 2 ? level.substr(1, level.size() - 2) : level, fields[4],
                   fields[5], text.substr(start)};
}

} // namespace

const char* const kLauncherPath =
    "/Library/Application Support/Orvane/HYDServiceManager4/lib/ServiceManager-Launcher.dylib";
const char* const kDefaultBrokerPath =
    "/Applications/Utilities/Kavelin/IPC/OrvaneIPCBroker.app/Contents/MacOS/OrvaneIPCBroker";

void PrintTo(const LogLine& line, std::ostream* out) {
    *out << "[" << line.level << "] " << line.subDomain << " / " << line.component << ": "
         << line.message;
}

void BridgeTest::SetUp() {
    fake_bus::reset();
    bridge::test_seam::replacePause(&fake_bus::recordPause);
    Logger::getInstance()->setLogLevel(LOG_VERBOSITY_INFO, "bridge_tests", nullptr);
    // Taken last, so that lines logged by the level change above fall before the start.
    logStart = readFile(logFile()).size();
}

void BridgeTest::TearDown() {
    removeTree(sandbox().root + "/Library");
    removeTree(sandbox().root + "/Applications");
    removeTree(sandbox().home + "/Library/Preferences");
    removeTree(logsFolder() + "/rxl.trace");
    bridge::test_seam::replacePause(nullptr);
    Logger::getInstance()->setLogLevel(LOG_VERBOSITY_INFO, "bridge_tests", nullptr);
}

void BridgeTest::stage(const std::string& absolutePath, bool asFolder) {
    const std::string path = sandbox().root + absolutePath;
    if (asFolder) {
        makeFolders(path);
        return;
    }
    // The parent folders come first; the path needs a slash, which an absolute location supplies.
    makeFolders(path.substr(0, path.rfind('/')));
    writeFile(path, "");
}

void BridgeTest::installBothServices() {
    stage(kLauncherPath);
    stage(kDefaultBrokerPath);
}

void BridgeTest::enableTraceLines() {
    // The marker is in place before the level is set again; TearDown likewise removes it before
    // its own setLogLevel call.
    writeFile(logsFolder() + "/rxl.trace", "");
    Logger::getInstance()->setLogLevel(LOG_VERBOSITY_INFO, "bridge_tests", nullptr);
}

std::vector<LogLine> BridgeTest::newLogLines() const {
    const std::string content = readFile(logFile());
    std::vector<LogLine> lines;
    // If the log is now shorter than at the start, reading begins at its end and gives no lines.
    std::string::size_type start = std::min(logStart, content.size());
    while (start < content.size()) {
        std::string::size_type end = content.find('\n', start);
        if (end == std::string::npos) {
            // A last line without a newline still counts.
            end = content.size();
        }
        LogLine line = parseLogLine(content.substr(start, end - start));
        // The fixture's own level changes are not the code under test.
        if (line.subDomain != "bridge_tests" || line.component != "bridge_tests") {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

} // namespace nimbal::test
