#pragma once

#include <NimbalBridge/logger.h>
#include <NimbalBridge/zuda_log_target_default.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace nimbal::test {

// Gives each test a home folder of its own, so that the logs folder and its
// marker files start empty; the suite's HOME comes back afterwards.
class FreshHomeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string home;
    std::string logsFolder; // home/Library/Logs, made on first use
};

// A file target on `folder`/`name`, registered with the core under an
// identifier nobody else uses, and unregistered (closing the file and
// dropping its semaphore set) when it goes.
class RegisteredTarget {
public:
    RegisteredTarget(const std::string& folder, const char* name = "Tamis.log");
    RegisteredTarget(const RegisteredTarget&) = delete;
    RegisteredTarget& operator=(const RegisteredTarget&) = delete;
    ~RegisteredTarget();

    zuda::LogTargetDefault& operator*() const { return *target; }
    zuda::LogTargetDefault* operator->() const { return target.get(); }
    const std::string& identifier() const { return identifierText; }
    const std::string& path() const { return target->getLogFilePath(); }
    bool registered() const { return isRegistered; }

    // One finished record through the core.
    void log(zuda::Log_Level level, const char* message, std::uint64_t timestamp = 0) const;

private:
    std::string identifierText;
    std::unique_ptr<zuda::LogTargetDefault> target;
    bool isRegistered = false;
};

// The fields of a log line, split at the " | " separators.
std::vector<std::string> fieldsOf(const std::string& line);

// The message field of every line of the file at `path`.
std::vector<std::string> messagesIn(const std::string& path);

// One facade record of each level, component "Test", trace first.
void logOnePerLevel(Logger& logger);

} // namespace nimbal::test
