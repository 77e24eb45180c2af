#include "log_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/zuda_logging_core.h>

#include <cstdlib>

namespace nimbal::test {

void FreshHomeTest::SetUp() {
    home = freshFolder("home");
    logsFolder = home + "/Library/Logs";
    ::setenv("HOME", home.c_str(), 1);
}

void FreshHomeTest::TearDown() {
    ::setenv("HOME", sandbox().home.c_str(), 1);
}

RegisteredTarget::RegisteredTarget(const std::string& folder, const char* name) {
    static int counter = 0;
    identifierText = "test-target-" + std::to_string(++counter);
    target = std::make_unique<zuda::LogTargetDefault>(identifierText.c_str());
    if (target->setLogFile(name, folder.c_str())) {
        isRegistered = zuda::LoggingCore::getInstance()->registerTarget(target.get());
    }
}

RegisteredTarget::~RegisteredTarget() {
    if (isRegistered) {
        zuda::LoggingCore::getInstance()->unregisterTarget(target.get());
    }
}

void RegisteredTarget::log(zuda::Log_Level level, const char* message,
                           std::uint64_t timestamp) const {
    zuda::LoggingCore::getInstance()->log(identifierText.c_str(), level, "731", "RXL", "Installer",
                                          "Bridge", "", "", message, timestamp);
}

std::vector<std::string> fieldsOf(const std::string& line) {
    static const std::string kSeparator = " | ";
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t at = line.find(kSeparator); at != std::string::npos;
         at = line.find(kSeparator, start)) {
        fields.push_back(line.substr(start, at - start));
        start = at + kSeparator.size();
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::vector<std::string> messagesIn(const std::string& path) {
    std::vector<std::string> messages;
    for (const std::string& line : readLines(path)) {
        messages.push_back(fieldsOf(line).back());
    }
    return messages;
}

void logOnePerLevel(Logger& logger) {
    logger.logTrace("Test", "trace");
    logger.logDebug("Test", "debug");
    logger.logInfo("Test", "info");
    logger.logWarn("Test", "warn");
    logger.logError("Test", "error");
    logger.logFatal("Test", "fatal");
}

} // namespace nimbal::test
