#include "forked_run.h"
#include "log_test_support.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/zuda_log_target_default.h>
#include <NimbalBridge/zuda_logger.h>

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using nimbal::test::fieldsOf;
using nimbal::test::messagesIn;
using nimbal::test::readLines;
using nimbal::test::RegisteredTarget;

// 4 July 2011, 09:05:00 UTC, in milliseconds.
constexpr std::uint64_t kJuly4th = 1309770300000ULL;

// Lines carry local time; the tests pin the zone so the text is known.
class LineFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        previousZone = zone != nullptr ? zone : "";
        hadZone = zone != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        folder = nimbal::test::freshFolder("lines");
    }
    void TearDown() override {
        if (hadZone) {
            ::setenv("TZ", previousZone.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::vector<std::string> lines() const { return readLines(folder + "/Tamis.log"); }

    std::string folder;
    std::string previousZone;
    bool hadZone = false;
};

TEST_F(LineFormatTest, LineCarriesTimeLevelContextThreadAndMessageInOrder) {
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    target.log(zuda::LEVEL_INFO, "Started", kJuly4th + 42);
    const std::string expected = "07/04/11 09:05:00:042 | [INFO] | 731 | RXL | Installer | Bridge "
                                 "|  |  | " +
                                 std::to_string(::gettid()) + " | Started";
    EXPECT_EQ(lines(), std::vector<std::string>{expected});
}

TEST_F(LineFormatTest, MillisecondsAreThreeDigitsWithLeadingZeros) {
    RegisteredTarget target(folder);
    const struct {
        std::uint64_t offset;
        const char* text;
    } cases[] = {{0, "07/04/11 09:05:00:000"},
                 {7, "07/04/11 09:05:00:007"},
                 {42, "07/04/11 09:05:00:042"},
                 {500, "07/04/11 09:05:00:500"},
                 {61999, "07/04/11 09:06:01:999"}};
    for (const auto& c : cases) {
        target.log(zuda::LEVEL_INFO, "m", kJuly4th + c.offset);
    }
    const auto written = lines();
    ASSERT_EQ(written.size(), std::size(cases));
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(fieldsOf(written[i])[0], cases[i].text);
    }
}

// Read from the clock the log reads: time() is the kernel's coarse clock,
// which can still say the last second just after gettimeofday moved on.
std::string nowText() {
    struct timeval precise {};
    ::gettimeofday(&precise, nullptr);
    const time_t now = precise.tv_sec;
    struct tm local {};
    ::localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%x %X", &local);
    return text;
}

TEST_F(LineFormatTest, TimestampZeroTakesTheCurrentTime) {
    RegisteredTarget target(folder);
    const std::string before = nowText();
    target.log(zuda::LEVEL_INFO, "now");
    const std::string after = nowText();
    const std::string time = fieldsOf(lines().at(0))[0];
    ASSERT_EQ(time.size(), before.size() + 4);
    const std::string seconds = time.substr(0, before.size());
    EXPECT_TRUE(seconds == before || seconds == after) << time;
    EXPECT_EQ(time[before.size()], ':');
}

TEST_F(LineFormatTest, RecordsStampedPast2038AreWritten) {
    // Such a time no longer fits the 32-bit second count of the hourly
    // check; the next write must still compare the two times soundly.
    RegisteredTarget target(folder);
    constexpr std::uint64_t kYear2040 = 2208988800000ULL;
    target.log(zuda::LEVEL_INFO, "from the future", kYear2040);
    target.log(zuda::LEVEL_INFO, "next");
    const auto written = lines();
    ASSERT_EQ(written.size(), 2U);
    EXPECT_EQ(fieldsOf(written[0])[0], "01/01/40 00:00:00:000");
    EXPECT_EQ(fieldsOf(written[1])[9], "next");
}

TEST_F(LineFormatTest, NullContextFieldsAreWrittenEmpty) {
    RegisteredTarget target(folder);
    va_list* noArguments = nullptr;
    EXPECT_TRUE(target->writeLog(zuda::LEVEL_ERROR, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, "bare", noArguments, kJuly4th));
    const auto fields = fieldsOf(lines().at(0));
    ASSERT_EQ(fields.size(), 10U);
    EXPECT_EQ(fields[1], "[ERROR]");
    for (std::size_t i = 2; i <= 7; ++i) {
        EXPECT_EQ(fields[i], "") << "field " << i;
    }
    EXPECT_EQ(fields[9], "bare");
}

TEST_F(LineFormatTest, LevelNames) {
    const struct {
        int level;
        const char* name;
    } names[] = {{10, "TRACE"}, {20, "DEBUG"}, {30, "INFO"}, {40, "WARN"}, {50, "ERROR"},
                 {60, "FATAL"}, {70, "NONE"},  {35, "ALL"},  {0, "ALL"},   {-5, "ALL"}};
    for (const auto& n : names) {
        EXPECT_STREQ(
            zuda::LogTargetDefault::getLogLevelString(static_cast<zuda::Log_Level>(n.level)),
            n.name);
    }
    RegisteredTarget target(folder);
    target.log(static_cast<zuda::Log_Level>(35), "between levels");
    EXPECT_EQ(fieldsOf(lines().at(0))[1], "[ALL]") << "35 passes a target at 30, shown as ALL";
}

class LevelFilterTest : public LineFormatTest, public ::testing::WithParamInterface<int> {};

TEST_P(LevelFilterTest, TargetWritesRecordsAtOrAboveItsLevel) {
    const int targetLevel = GetParam();
    RegisteredTarget target(folder);
    target->setLogLevel(static_cast<zuda::Log_Level>(targetLevel));
    std::vector<std::string> expected;
    for (int level = 10; level <= 70; level += 10) {
        const std::string message = std::to_string(level);
        target.log(static_cast<zuda::Log_Level>(level), message.c_str());
        if (level >= targetLevel) {
            expected.push_back(message);
        }
    }
    EXPECT_EQ(messagesIn(target.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelFilterTest, ::testing::Values(10, 20, 30, 40, 50, 60, 70));

TEST_F(LineFormatTest, ThreadFieldIsTheWritingThreadsKernelId) {
    RegisteredTarget target(folder);
    target.log(zuda::LEVEL_INFO, "main");
    long otherId = 0;
    std::thread other([&] {
        otherId = ::gettid();
        target.log(zuda::LEVEL_INFO, "other");
    });
    other.join();
    const auto written = lines();
    ASSERT_EQ(written.size(), 2U);
    EXPECT_EQ(fieldsOf(written[0])[8], std::to_string(::gettid()));
    EXPECT_EQ(fieldsOf(written[1])[8], std::to_string(otherId));
    EXPECT_NE(otherId, static_cast<long>(::gettid()));
}

TEST_F(LineFormatTest, ThreadFieldOfAForkedChildIsItsOwn) {
    // A host that forks after logging keeps logging in the child; the child's
    // lines must name the child's thread, not the parent's.
    RegisteredTarget target(folder);
    target.log(zuda::LEVEL_INFO, "parent");
    const int status = nimbal::test::runForked([&] {
        target.log(zuda::LEVEL_INFO, std::to_string(::getpid()).c_str());
        return 0;
    });
    ASSERT_EQ(status, 0);
    const auto written = lines();
    ASSERT_EQ(written.size(), 2U);
    const auto childFields = fieldsOf(written[1]);
    EXPECT_EQ(childFields[8], childFields[9]) << "a child's main thread id is its pid";
}

struct ScrubCase {
    const char* name;
    const char* message;
    bool scrubbed;
};

class TokenScrubTest : public LineFormatTest, public ::testing::WithParamInterface<ScrubCase> {};

TEST_P(TokenScrubTest, MessagesCarryingATokenAreReplaced) {
    const ScrubCase& c = GetParam();
    RegisteredTarget target(folder);
    target.log(zuda::LEVEL_INFO, c.message);
    const auto fields = fieldsOf(lines().at(0));
    if (c.scrubbed) {
        EXPECT_EQ(fields[1], "[WARN]");
        EXPECT_EQ(fields[9], "Found access/device token. Log skipped.");
    } else {
        EXPECT_EQ(fields[1], "[INFO]");
        EXPECT_EQ(fields[9], c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rule, TokenScrubTest,
    ::testing::Values(ScrubCase{"BearerToken", "Bearer eyJhbGciOi.eyJzdWIiOi.c2ln", true},
                      ScrubCase{"BareMarkers", "eyJ.eyJ", true},
                      ScrubCase{"MarkersApart", "xeyJabc then .eyJ later", true},
                      ScrubCase{"DottedMarkerOnly", "a.eyJb only once", false},
                      ScrubCase{"DottedMarkerFirst", ".eyJ first, eyJ after", false},
                      ScrubCase{"OneMarker", "eyJ alone", false},
                      ScrubCase{"BlankAfterTheDot", "eyJ. eyJ", false},
                      ScrubCase{"UpperCase", "EYJ.EYJ", false},
                      ScrubCase{"LowerCase", "eyj.eyj", false}),
    [](const ::testing::TestParamInfo<ScrubCase>& param) { return std::string(param.param.name); });

TEST_F(LineFormatTest, ScrubLooksAtTheFormattedMessageOnlyAndTheFilterAtTheRecordLevel) {
    RegisteredTarget target(folder);
    zuda::Logger logger(target.identifier().c_str(), "eyJ.eyJ", "", "", "eyJa.eyJb");
    logger.debug("%s", "eyJ.eyJ");     // below the target's level, token or not
    logger.info("id %s", "eyJa.eyJb"); // the token arrives through an argument
    logger.warn("eyJ.eyJ", "%s", "plain");
    const auto written = lines();
    ASSERT_EQ(written.size(), 2U);
    EXPECT_EQ(fieldsOf(written[0])[9], "Found access/device token. Log skipped.");
    const auto plain = fieldsOf(written[1]);
    EXPECT_EQ(plain[9], "plain");
    EXPECT_EQ(plain[2], "eyJ.eyJ");
    EXPECT_EQ(plain[5], "eyJa.eyJb");
    EXPECT_EQ(plain[6], "eyJ.eyJ");
}

TEST_F(LineFormatTest, FormattedMessagesAreCutAt4094CharactersFinishedOnesAreNot) {
    RegisteredTarget target(folder);
    std::string text;
    for (int i = 0; text.size() < 5000; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    text.resize(5000);
    zuda::Logger logger(target.identifier().c_str());
    logger.info("%s", text.c_str());
    target.log(zuda::LEVEL_INFO, text.c_str());
    const auto messages = messagesIn(target.path());
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0], text.substr(0, 4094));
    EXPECT_EQ(messages[1], text);
}

TEST_F(LineFormatTest, TargetThatWasNeverRegisteredWritesNothing) {
    zuda::LogTargetDefault target("unregistered");
    ASSERT_TRUE(target.setLogFile("Tamis.log", folder.c_str()));
    va_list* noArguments = nullptr;
    EXPECT_TRUE(target.writeLog(zuda::LEVEL_FATAL, "", "", "", "", "", "", "lost", noArguments, 0));
    EXPECT_EQ(nimbal::test::readFile(folder + "/Tamis.log"), "");
}

} // namespace
