#pragma once

#include "support/files.h"

#include <NimbalBridge/logger.h>

#include <string>
#include <vector>

namespace nimbal::test {

// The lines that the process log gained while one of these lived. The log is
// the sandbox's Tamis.log, written at full verbosity.
class TamisLog {
public:
    TamisLog() : path_(enableLog()), start_(readFile(path_).size()) {}

    std::vector<std::string> newLines() const {
        const std::string added = readFile(path_).substr(start_);
        std::vector<std::string> lines;
        std::string::size_type from = 0;
        for (auto end = added.find('\n'); end != std::string::npos;
             from = end + 1, end = added.find('\n', from)) {
            lines.push_back(added.substr(from, end - from));
        }
        return lines;
    }

    // Whether a Native-Utils line of `level` (INFO, WARN, ERROR, FATAL) that
    // ends in `message` was written.
    bool has(const std::string& level, const std::string& message) const {
        for (const std::string& line : newLines()) {
            if (isUtilLine(line) && line.find("[" + level + "]") != std::string::npos &&
                endsWith(line, " | " + message)) {
                return true;
            }
        }
        return false;
    }

    // Whether any Native-Utils line was written.
    bool hasUtilLines() const {
        for (const std::string& line : newLines()) {
            if (isUtilLine(line)) {
                return true;
            }
        }
        return false;
    }

private:
    static std::string enableLog() {
        static const bool enabled = [] {
            Logger::getInstance()->setLogLevel(LOG_VERBOSITY_TRACE, "util-tests", "session");
            return true;
        }();
        (void)enabled;
        return Logger::getInstance()->getLogFilePath();
    }

    static bool isUtilLine(const std::string& line) {
        return line.find(" | Native-Utils | ") != std::string::npos;
    }

    static bool endsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    std::string path_;
    std::string::size_type start_;
};

} // namespace nimbal::test
