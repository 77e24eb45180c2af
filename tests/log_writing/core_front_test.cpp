/*
 * Checks how the logging core routes records to targets registered under an identifier, and how
 * zuda::Logger feeds that core. A record goes from the logger or a direct call into the core, from
 * there to the writeLog of the matching targets, and ends in a journal that the test reads back.
 * The core is one object for the whole process, so identifiers are built from the test's name and
 * a target must be unregistered before it is destroyed. CoreTest holds the core and the journal;
 * FrontTest adds one registered target for the logger tests.
 */
#include "support/test_environment.h"

#include <NimbalBridge/zuda_log_target_base.h>
#include <NimbalBridge/zuda_logger.h>
#include <NimbalBridge/zuda_logging_core.h>

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One delivery as a target saw it. The fields keep the parameter order of writeLog, so index 4 is
// context1, 5 is context2 and 6 the message. The level is a plain int so that values outside the
// named levels compare too.
struct Record {
    std::string target;
    int level;
    std::vector<std::string> fields; // sessionId ... context2, then the message
    bool hadArguments;
};

// A target that keeps what the core hands it, in one journal shared by all
// targets of a test so that the order of delivery shows.
class RecordingTarget : public zuda::LogTargetBase {
public:
    // The journal is held by reference and must outlive the target. With acceptRegistration false
    // the register hook refuses, which lets a test see how the core treats a refusal.
    RecordingTarget(const char* identifierText, std::string nameText,
                    std::vector<Record>& journalRef, bool acceptRegistration = true)
        : zuda::LogTargetBase(identifierText), name(std::move(nameText)), journal(journalRef),
          accept(acceptRegistration) {}

    bool SetStreamHandle(zuda::LogStream&) override { return true; }
    // The core lists the target only when this returns true. Calls are counted even when it
    // refuses.
    bool onRegisterTarget() override {
        ++registerCalls;
        return accept;
    }
    bool onUnregisterTarget() override {
        ++unregisterCalls;
        return true;
    }
    bool writeLog(zuda::Log_Level recordLevel, const char* sessionId, const char* domain,
                  const char* subDomain, const char* component, const char* context1,
                  const char* context2, const char* message, va_list* args,
                  std::uint64_t) override {
        std::string text = message;
        // Without an argument list the message is plain text and is kept as it stands, so a
        // percent sign in it is not read as a format.
        if (args != nullptr) {
            char buffer[512];
            // Uses up the list, so a second target can format the same record only if the core
            // gives it a fresh one. Text beyond 511 characters is cut.
            std::vsnprintf(buffer, sizeof buffer, message, *args);
            text = buffer;
        }
        journal.push_back({name,
                           recordLevel,
                           {orNull(sessionId), orNull(domain), orNull(subDomain), orNull(component),
                            orNull(context1), orNull(context2), text},
                           args != nullptr});
        return true;
    }

    int registerCalls = 0;
    int unregisterCalls = 0;

private:
    // Makes a null pointer visible as "(null)", so a test can tell it from an empty string;
    // building a std::string from null would be undefined.
    static std::string orNull(const char* text) { return text != nullptr ? text : "(null)"; }

    std::string name;
    std::vector<Record>& journal;
    bool accept;
};

class CoreTest : public ::testing::Test {
protected:
    // Identifiers of their own per test: the core lives as long as the process.
    std::string id(const char* suffix) const {
        // In UnregisterRules, id("a") gives "UnregisterRules.a". The suite's name is not part of
        // it, so two tests of the same name in different suites would share identifiers.
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
               suffix;
    }
    // Takes the target off the core's list when the test's scope ends,
    // before the target itself goes.
    class Registration {
    public:
        explicit Registration(RecordingTarget& t) : target(t) {
            EXPECT_TRUE(zuda::LoggingCore::getInstance()->registerTarget(&target));
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() {
            // Runs by the count and not just once, so a test may unregister the target itself: the
            // count is then 0 and nothing is left to do. It relies on each call lowering the
            // count.
            while (target.getRefCount() > 0) {
                zuda::LoggingCore::getInstance()->unregisterTarget(&target);
            }
        }

    private:
        RecordingTarget& target;
    };

    void logTo(const std::string& identifier, const char* message) {
        core->log(identifier.c_str(), zuda::LEVEL_INFO, "s", "d", "sd", "c", "", "", message, 0);
    }

    zuda::LoggingCore* core = zuda::LoggingCore::getInstance();
    // A member of the fixture, so it starts empty for each test and outlives the targets a test
    // body declares.
    std::vector<Record> journal;
};

TEST_F(CoreTest, RecordsForAnIdentifierNobodyRegisteredAreDropped) {
    RecordingTarget target(id("a").c_str(), "a", journal);
    // Declared after the target, hence destroyed before it; the other order would leave the core
    // with a pointer to a dead object.
    const Registration registration(target);
    logTo(id("other"), "lost");
    core->log(nullptr, zuda::LEVEL_INFO, "", "", "", "", "", "", "lost", 0);
    EXPECT_TRUE(journal.empty());
}

TEST_F(CoreTest, RegisteringTwiceKeepsOneEntryButRunsTheHookAgain) {
    RecordingTarget target(id("a").c_str(), "a", journal);
    const Registration registration(target);
    // The registration above was the first call, so this is the second: the hook has run twice,
    // yet the count stays 1 and a record arrives once.
    EXPECT_TRUE(core->registerTarget(&target));
    EXPECT_EQ(target.getRefCount(), 1);
    EXPECT_EQ(target.registerCalls, 2);
    logTo(id("a"), "once");
    EXPECT_EQ(journal.size(), 1U);
}

TEST_F(CoreTest, TargetsOfOneIdentifierEachGetEveryRecordInRegistrationOrder) {
    RecordingTarget second(id("shared").c_str(), "registered first", journal);
    RecordingTarget first(id("shared").c_str(), "registered second", journal);
    // These two lines set the expected order of delivery; swapping them would swap the journal
    // entries.
    const Registration secondRegistration(second);
    const Registration firstRegistration(first);
    // The core takes a pointer to a va_list, which only a variadic function can make, hence this
    // lambda with C-style arguments.
    const auto logFormatted = [this](const char* format, ...) {
        va_list args;
        va_start(args, format);
        core->log(id("shared").c_str(), zuda::LEVEL_WARN, "s", "d", "sd", "c", "x", "y", format,
                  &args, 0);
        va_end(args);
    };
    logFormatted("%s has %d parts", "token", 3);
    // An assertion that stops the test, because the lines below index the journal.
    ASSERT_EQ(journal.size(), 2U);
    EXPECT_EQ(journal[0].target, "registered first");
    EXPECT_EQ(journal[1].target, "registered second");
    for (const Record& record : journal) {
        // Each target formats from an argument list nobody consumed yet.
        EXPECT_EQ(record.fields.back(), "token has 3 parts");
        EXPECT_EQ(record.level, zuda::LEVEL_WARN);
        EXPECT_EQ(record.fields,
                  (std::vector<std::string>{"s", "d", "sd", "c", "x", "y", "token has 3 parts"}));
    }
}

TEST_F(CoreTest, TargetRefusingRegistrationIsNotListed) {
    RecordingTarget refusing(id("a").c_str(), "a", journal, false);
    // Called directly, because Registration expects success. After the refusal the count is 0, so
    // the target may go out of scope without being unregistered.
    EXPECT_FALSE(core->registerTarget(&refusing));
    EXPECT_EQ(refusing.getRefCount(), 0);
    logTo(id("a"), "dropped");
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(core->registerTarget(nullptr));
    EXPECT_FALSE(core->unregisterTarget(nullptr));
}

TEST_F(CoreTest, UnregisterRules) {
    RecordingTarget listed(id("a").c_str(), "listed", journal);
    RecordingTarget unlisted(id("a").c_str(), "unlisted", journal);
    RecordingTarget unknown(id("never").c_str(), "unknown", journal);
    const Registration registration(listed);

    // Three answers are told apart: an identifier the core has never seen counts as success, a
    // known identifier whose list lacks the target as failure, and a listed target is removed with
    // success. The hook runs only in the last case.
    EXPECT_TRUE(core->unregisterTarget(&unknown)) << "identifier never registered";
    EXPECT_FALSE(core->unregisterTarget(&unlisted)) << "not in its identifier's list";
    EXPECT_EQ(unlisted.getRefCount(), 0);
    EXPECT_EQ(listed.getRefCount(), 1);
    EXPECT_EQ(unlisted.unregisterCalls, 0);

    EXPECT_TRUE(core->unregisterTarget(&listed));
    EXPECT_EQ(listed.getRefCount(), 0);
    EXPECT_EQ(listed.unregisterCalls, 1);
    logTo(id("a"), "dropped");
    EXPECT_TRUE(journal.empty());
    // The same call that succeeded above now fails, since the identifier is known but its list is
    // empty. The count is already 0, so the destructor of the registration does nothing.
    EXPECT_FALSE(core->unregisterTarget(&listed)) << "the identifier stays with an empty list";
}

TEST(SessionIdTest, IsTheProcessIdInDecimal) {
    EXPECT_EQ(zuda::LoggingCore::generateSessionId(), std::to_string(::getpid()));
}

// zuda::Logger hands its context and the level's fixed context fields to
// the core; the recording target shows what arrived.
class FrontTest : public CoreTest {
protected:
    void SetUp() override {
        // The target must exist before the registration, which keeps a reference to it and hands
        // its address to the core.
        target = std::make_unique<RecordingTarget>(id("front").c_str(), "front", journal);
        registration = std::make_unique<Registration>(*target);
    }
    void TearDown() override {
        // The reverse of SetUp: the registration still uses the target while it unregisters it.
        registration.reset();
        target.reset();
    }
    std::unique_ptr<RecordingTarget> target;
    std::unique_ptr<Registration> registration;
};

TEST_F(FrontTest, ContextOfTheFiveArgumentConstructorTravelsWithEveryRecord) {
    zuda::Logger logger(id("front").c_str(), "731", "RXL", "Installer", "Bridge");
    logger.info("step %d", 1);
    ASSERT_EQ(journal.size(), 1U);
    // The identifier only routes the record and is not among the fields. The other four
    // constructor arguments fill the first four, and info leaves both contexts empty.
    EXPECT_EQ(journal[0].fields,
              (std::vector<std::string>{"731", "RXL", "Installer", "Bridge", "", "", "step 1"}));
    EXPECT_TRUE(journal[0].hadArguments) << "the logger formats nothing itself";
}

TEST_F(FrontTest, NullConstructorArgumentsAndTheOneArgumentFormLeaveFieldsEmpty) {
    zuda::Logger nulls(id("front").c_str(), nullptr, "RXL", nullptr, nullptr);
    zuda::Logger bare(id("front").c_str());
    nulls.info("a");
    bare.info("b");
    ASSERT_EQ(journal.size(), 2U);
    // The target would show a null pointer as "(null)", so the empty texts prove that the logger
    // replaced null before the record left it.
    EXPECT_EQ(journal[0].fields, (std::vector<std::string>{"", "RXL", "", "", "", "", "a"}));
    EXPECT_EQ(journal[1].fields, (std::vector<std::string>{"", "", "", "", "", "", "b"}));
}

TEST_F(FrontTest, SettersRefuseNullAndKeepTheOldText) {
    zuda::Logger logger("elsewhere");
    // Pairs a setter with its getter through member pointers, so one loop puts the same three
    // checks to all five.
    struct Setter {
        bool (zuda::Logger::*set)(const char*);
        const std::string& (zuda::Logger::*get)() const;
    };
    const Setter setters[] = {
        {&zuda::Logger::setTargetIdentifier, &zuda::Logger::getTargetIdentifier},
        {&zuda::Logger::setSessionId, &zuda::Logger::getSessionId},
        {&zuda::Logger::setDomain, &zuda::Logger::getDomain},
        {&zuda::Logger::setSubDomain, &zuda::Logger::getSubDomain},
        {&zuda::Logger::setComponent, &zuda::Logger::getComponent},
    };
    for (const Setter& s : setters) {
        EXPECT_TRUE((logger.*s.set)("kept"));
        EXPECT_FALSE((logger.*s.set)(nullptr));
        EXPECT_EQ((logger.*s.get)(), "kept");
    }
    // The loop left "kept" as the target identifier, under which no target is registered; without
    // this line the record below would be dropped.
    logger.setTargetIdentifier(id("front").c_str());
    logger.info("now routed");
    ASSERT_EQ(journal.size(), 1U);
    EXPECT_EQ(journal[0].fields,
              (std::vector<std::string>{"kept", "kept", "kept", "kept", "", "", "now routed"}));
}

TEST_F(FrontTest, EachOperationSendsItsLevelAndContextFields) {
    zuda::Logger logger(id("front").c_str());
    logger.trace("%s", "t");
    logger.debug("%s", "d");
    logger.info("%s", "i");
    logger.warn(nullptr, "%s", "w");
    logger.error("disk", "%s", "e");
    logger.fatal(nullptr, "%s", "f");
    // 35 lies between info (30) and warn (40) and has no name in this test; it must arrive as it
    // is, not rounded to a neighbour.
    logger.log(static_cast<zuda::Log_Level>(35), nullptr, "ctx2", "%s", "odd");
    logger.log(zuda::LEVEL_ERROR, "c1", nullptr, "%s", "l");
    // Listed in the order of the calls above, since entry i is compared with journal record i. A
    // null context is expected as an empty text: warn(nullptr, ...) gives "" and error("disk",
    // ...) gives "disk".
    const struct {
        int level;
        const char* context1;
        const char* context2;
        const char* message;
    } expected[] = {{10, "", "", "t"},       {20, "", "", "d"},     {30, "", "", "i"},
                    {40, "", "", "w"},       {50, "disk", "", "e"}, {60, "", "", "f"},
                    {35, "", "ctx2", "odd"}, {50, "c1", "", "l"}};
    ASSERT_EQ(journal.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(journal[i].level, expected[i].level) << i;
        EXPECT_EQ(journal[i].fields[4], expected[i].context1) << i;
        EXPECT_EQ(journal[i].fields[5], expected[i].context2) << i;
        EXPECT_EQ(journal[i].fields[6], expected[i].message) << i;
    }
}

TEST_F(FrontTest, NullFormatWritesNothing) {
    zuda::Logger logger(id("front").c_str());
    // A target is registered for this identifier, so an empty journal means the logger or the core
    // stopped the record, not that it had nowhere to go.
    logger.trace(nullptr);
    logger.debug(nullptr);
    logger.info(nullptr);
    logger.warn("c", nullptr);
    logger.error("c", nullptr);
    logger.fatal("c", nullptr);
    logger.log(zuda::LEVEL_INFO, "c", "c", nullptr);
    EXPECT_TRUE(journal.empty());
}

TEST_F(FrontTest, ARecordForAnIdentifierWithoutTargetsIsDropped) {
    // The fixture's target is registered under "front", so this also shows that a record does not
    // fall back to some other target.
    zuda::Logger logger(id("unrouted").c_str(), "s", "d", "sd", "c");
    logger.error("c", "lost %d", 1);
    EXPECT_TRUE(journal.empty());
}

// Every variadic operation reaches logit through the virtual table.
class CountingLogger : public zuda::Logger {
public:
    using zuda::Logger::Logger;
    void logit(zuda::Log_Level level, const char* context1, const char* context2,
               const char* format, va_list args) override {
        ++seen;
        // Passes the record on to the base class; without this call the count would be right but
        // nothing would reach the journal. The argument list is not read here, because it can be
        // walked only once.
        zuda::Logger::logit(level, context1, context2, format, args);
    }
    int seen = 0;
};

TEST_F(FrontTest, AnOverridingLogitSeesEveryRecord) {
    CountingLogger logger(id("front").c_str());
    logger.trace("a");
    logger.warn("c", "b");
    logger.log(zuda::LEVEL_FATAL, "", "", "c");
    // One call without a context, one with a single context and one with an explicit level: all
    // three are counted here, and the journal shows that they were still delivered.
    EXPECT_EQ(logger.seen, 3);
    EXPECT_EQ(journal.size(), 3U);
}

} // namespace
