/*
 * Checks how a log target picks its level and its file, working on targets directly and, apart
 * from one test, without writing records through them. Marker files in the test home's logs folder
 * can lower the level asked for, and a table of cases drives one parameterised test over their
 * names and precedence. The other tests follow setLogFile: which folder it uses or makes, which
 * names it refuses, what a registered target does when its file changes, and which mode the file
 * ends up with. The level depends on call order, because markers are looked up when the level is
 * set, under the file name held then.
 */
#include "log_test_support.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/zuda_log_target_default.h>
#include <NimbalBridge/zuda_logging_core.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using nimbal::test::FreshHomeTest;
using nimbal::test::RegisteredTarget;

// One table row: the logs folder's content, the level passed to setLogLevel and the level read
// back. Levels are plain ints here, where 10 is trace and 20 is debug, so a lower number logs
// more.
struct MarkerCase {
    const char* name;
    std::vector<const char*> files;   // empty marker files in the logs folder
    std::vector<const char*> folders; // folders of a marker's name
    int requested;
    int expected;
};

// Each row runs with a home of its own, so one row's markers can't reach the next.
class LevelMarkerTest : public FreshHomeTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(LevelMarkerTest, MarkersOnlyEverLowerTheRequestedLevel) {
    const MarkerCase& c = GetParam();
    nimbal::test::makeFolders(logsFolder);
    for (const char* file : c.files) {
        nimbal::test::writeFile(logsFolder + "/" + file, "");
    }
    for (const char* folder : c.folders) {
        nimbal::test::makeFolders(logsFolder + "/" + folder);
    }
    // The log file goes into a separate folder, while the markers lie in the logs folder.
    // setLogFile has to come before setLogLevel, or the lookup would still use the default name
    // ZUDA.
    zuda::LogTargetDefault target("markers");
    ASSERT_TRUE(target.setLogFile("Tamis.log", nimbal::test::freshFolder("log").c_str()));
    target.setLogLevel(static_cast<zuda::Log_Level>(c.requested));
    EXPECT_EQ(target.getLogLevel(), c.expected);
}

// The rows expect a marker of the file's own name to be taken before an rxl one, and the result to
// be the lower of marker and request. With Tamis.debug and rxl.trace at 30, the name's marker
// gives 20 and the trace marker is not reached; at 10, a debug marker leaves 10.
const MarkerCase kMarkerCases[] = {
    {"NoMarker", {}, {}, 40, 40},
    {"NameTrace", {"Tamis.trace"}, {}, 40, 10},
    {"NameDebugLowersWarn", {"Tamis.debug"}, {}, 50, 20},
    {"NameDebugKeepsTrace", {"Tamis.debug"}, {}, 10, 10},
    {"NameDebugHidesFixedTrace", {"Tamis.debug", "rxl.trace"}, {}, 20, 20},
    {"NameDebugHidesFixedTraceAtInfo", {"Tamis.debug", "rxl.trace"}, {}, 30, 20},
    {"NameTraceBeforeFixedDebug", {"Tamis.trace", "rxl.debug"}, {}, 30, 10},
    {"FixedTrace", {"rxl.trace"}, {}, 50, 10},
    {"FixedDebug", {"rxl.debug"}, {}, 30, 20},
    {"FixedDebugKeepsTrace", {"rxl.debug"}, {}, 10, 10},
    {"FixedTraceBeforeFixedDebug", {"rxl.trace", "rxl.debug"}, {}, 30, 10},
    {"OtherFilesMarkerIgnored", {"ZUDA.trace"}, {}, 40, 40},
    {"FolderIsNoMarker", {}, {"Tamis.trace", "rxl.debug"}, 40, 40},
    {"FolderDoesNotHideFixedMarker", {"rxl.trace"}, {"Tamis.debug"}, 40, 10},
};

INSTANTIATE_TEST_SUITE_P(Table, LevelMarkerTest, ::testing::ValuesIn(kMarkerCases),
                         [](const ::testing::TestParamInfo<MarkerCase>& p) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique and hold no spaces or punctuation.
                             return p.param.name;
                         });

class TargetBaseTest : public FreshHomeTest {};

TEST_F(TargetBaseTest, MarkersAreCheckedWithTheFileNameOfTheMoment) {
    nimbal::test::makeFolders(logsFolder);
    nimbal::test::writeFile(logsFolder + "/ZUDA.trace", "");
    nimbal::test::writeFile(logsFolder + "/Tamis.debug", "");
    zuda::LogTargetDefault target("markers");
    EXPECT_EQ(target.getLogLevel(), zuda::LEVEL_TRACE)
        << "the default name's marker counts at once";
    // ZUDA.trace still applies to this call, so the level stays at trace until the level is set
    // again under the new name.
    target.setLogLevel(zuda::LEVEL_WARN);
    ASSERT_TRUE(target.setLogFile("Tamis.log", nimbal::test::freshFolder("log").c_str()));
    EXPECT_EQ(target.getLogLevel(), zuda::LEVEL_TRACE) << "setLogFile runs no marker check";
    target.setLogLevel(zuda::LEVEL_WARN);
    EXPECT_EQ(target.getLogLevel(), zuda::LEVEL_DEBUG);
}

TEST_F(TargetBaseTest, FileNameAloneGoesIntoTheLogsFolderWhichIsCreated) {
    zuda::LogTargetDefault target("file");
    // Removed after the constructor has run, so that setLogFile itself has to make the folder.
    nimbal::test::removeTree(home + "/Library");
    EXPECT_TRUE(target.setLogFile("Tamis.log", ""));
    EXPECT_EQ(target.getLogFilePath(), logsFolder + "/Tamis.log");
    EXPECT_EQ(target.getFileName(), "Tamis.log");
    EXPECT_TRUE(nimbal::test::exists(logsFolder + "/Tamis.log"));
    struct stat st {};
    ASSERT_EQ(::stat(logsFolder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700U);
}

TEST_F(TargetBaseTest, DefaultedNameGoesIntoTheGivenFolderUnchanged) {
    const std::string folder = nimbal::test::freshFolder("log");
    zuda::LogTargetDefault target("file");
    // A null name keeps the default one, ZUDA.log.
    EXPECT_TRUE(target.setLogFile(nullptr, folder.c_str()));
    EXPECT_EQ(target.getLogFilePath(), folder + "/ZUDA.log");
    EXPECT_TRUE(nimbal::test::exists(folder + "/ZUDA.log"));
}

TEST_F(TargetBaseTest, NameWithAFolderPartMakesTheTargetUnusable) {
    const std::string folder = nimbal::test::freshFolder("log");
    zuda::LogTargetDefault target("file");
    EXPECT_FALSE(target.setLogFile("logs/Tamis.log", folder.c_str()));
    EXPECT_FALSE(nimbal::test::exists(folder + "/logs"));
    EXPECT_FALSE(zuda::LoggingCore::getInstance()->registerTarget(&target))
        << "registration is refused while the file is unusable";
}

TEST_F(TargetBaseTest, GivenFolderIsNotCreated) {
    const std::string folder = nimbal::test::freshFolder("log") + "/missing";
    zuda::LogTargetDefault target("file");
    EXPECT_FALSE(target.setLogFile("Tamis.log", folder.c_str()));
    EXPECT_FALSE(nimbal::test::exists(folder));
}

TEST_F(TargetBaseTest, RegisteredTargetMovesItsStreamToTheNewFile) {
    const std::string folder = nimbal::test::freshFolder("log");
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    target.log(zuda::LEVEL_INFO, "first");
    // The switch happens while registered, with no new registration; each file must then hold just
    // its own record.
    ASSERT_TRUE(target->setLogFile("Other.log", folder.c_str()));
    target.log(zuda::LEVEL_INFO, "second");
    EXPECT_EQ(nimbal::test::messagesIn(folder + "/Tamis.log"), std::vector<std::string>{"first"});
    EXPECT_EQ(nimbal::test::messagesIn(folder + "/Other.log"), std::vector<std::string>{"second"});
}

TEST_F(TargetBaseTest, ANewLogFileIsOpenToEveryoneAnExistingOneKeepsItsMode) {
    const std::string folder = nimbal::test::freshFolder("log");
    nimbal::test::writeFile(folder + "/Kept.log", "");
    ASSERT_EQ(::chmod((folder + "/Kept.log").c_str(), 0600), 0);
    // This umask would cut a plain 0666 creation down to 0644, so the 0666 expected below shows
    // that the mode doesn't depend on it.
    const mode_t previous = ::umask(022);
    zuda::LogTargetDefault target("file");
    const bool made = target.setLogFile("New.log", folder.c_str());
    const bool kept = target.setLogFile("Kept.log", folder.c_str());
    ::umask(previous);
    // Asserted after the umask is back, since a failing ASSERT returns at once and would leave it
    // changed for later tests.
    ASSERT_TRUE(made);
    ASSERT_TRUE(kept);
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/New.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666U);
    ASSERT_EQ(::stat((folder + "/Kept.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
}

} // namespace
