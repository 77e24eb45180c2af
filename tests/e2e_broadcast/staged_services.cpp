#include "staged_services.h"

#include <NimbalBridge/logger.h>

#include "support/files.h"
#include "support/test_environment.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace nimbal::test {
namespace {

// Each path starts with a slash and is appended directly to the sandbox root.
const char* const kServiceFiles[] = {
    "/Applications/Utilities/Kavelin/IPC/OrvaneIPCBroker.app/Contents/MacOS/OrvaneIPCBroker",
    "/Library/Application Support/Orvane/HYDServiceManager4/lib/ServiceManager-Launcher.dylib",
};

bool endsWith(const std::string& text, const std::string& tail) {
    // The size test comes first because a longer tail would make the unsigned subtraction wrap
    // round.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

void stageBusServices() {
    for (const char* file : kServiceFiles) {
        const std::string staged = sandbox().root + file;
        makeFolders(std::filesystem::path(staged).parent_path().string());
        writeFile(staged, "");
    }
}

void unstageBusServices() {
    for (const char* file : kServiceFiles) {
        // The result is ignored, as a test may have removed a file already.
        std::remove((sandbox().root + file).c_str());
    }
}

std::size_t logSize() {
    // With the error code a missing log gives 0 instead of throwing, so the mark then covers the
    // whole later file.
    std::error_code ignored;
    const auto size = std::filesystem::file_size(Logger::getInstance()->getLogFilePath(), ignored);
    return ignored ? 0 : static_cast<std::size_t>(size);
}

std::vector<std::string> logLinesAfter(std::size_t mark) {
    // Binary mode keeps stream offsets equal to the byte count in mark.
    std::ifstream in(Logger::getInstance()->getLogFilePath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int countLogged(std::size_t mark, const std::string& level, const std::string& message) {
    int count = 0;
    for (const auto& line : logLinesAfter(mark)) {
        if (line.find("[" + level + "]") != std::string::npos && endsWith(line, message)) {
            ++count;
        }
    }
    return count;
}

} // namespace nimbal::test
