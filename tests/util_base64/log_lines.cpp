/*
 * Finds the log lines written since an object was built: the constructor turns logging on and
 * records how many lines the file then holds. Later calls reread the file, drop that many from the
 * front and match the rest by their separated fields.
 */
#include "log_lines.h"

#include "support/files.h"

#include <NimbalBridge/logger.h>

#include <algorithm>

namespace nimbal::test {
namespace {

bool lineMatches(const std::string& line, const std::string& level, const std::string& message) {
    // The message must equal everything after the last separator, not just begin or end it.
    const auto at = line.rfind(" | ");
    return line.find(" | [" + level + "] | ") != std::string::npos &&
           line.find(" | Native-Utils | ") != std::string::npos && at != std::string::npos &&
           line.compare(at + 3, std::string::npos, message) == 0;
}

} // namespace

LogLines::LogLines() {
    Logger::getInstance()->setLogLevel(LOG_VERBOSITY_TRACE, "tests", nullptr);
    path_ = Logger::getInstance()->getLogFilePath();
    before_ = readLines(path_).size();
}

std::vector<std::string> LogLines::added() const {
    std::vector<std::string> lines = readLines(path_);
    // With 5 lines before and 3 now, min drops 3 rather than erasing past the end.
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(before_, lines.size())));
    return lines;
}

std::size_t LogLines::count(const std::string& level, const std::string& message) const {
    const std::vector<std::string> lines = added();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) { return lineMatches(line, level, message); }));
}

} // namespace nimbal::test
