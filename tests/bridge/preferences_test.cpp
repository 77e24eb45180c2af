#include "bridge_fixture.h"
#include "plist_files.h"

#include "platform/desktop/preferences.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/system_root.h>

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

using platform::PreferenceKind;

constexpr const char* kAppId = "com.orvane.Test.Preferences";
constexpr const char* kKey = "Location";

std::string userFile(const std::string& appId = kAppId) {
    return sandbox().home + "/Library/Preferences/" + appId + ".plist";
}

std::string systemFile() {
    return sandbox().root + "/Library/Preferences/" + kAppId + ".plist";
}

class PreferencesTest : public BridgeTest {};

// Exit statuses of the child. The chroot test uses 2 for a set-up that failed, so keep that value
// apart from these.
constexpr int kFound = 0;
constexpr int kOtherAnswer = 1;

// Runs `prepare` and the lookup in a child, so that a crash or a lookup that
// never returns fails the test instead of ending or hanging it: kFound when
// the lookup gave the string `expected`, -1 when it took too long.
int lookUpInChild(
    const std::string& expected, const std::function<void()>& prepare = [] {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Runs after the fork, so a changed root folder or HOME does not reach the test process.
        prepare();
        // The child leaves through _exit, so it runs neither the fixture's tear-down nor the exit
        // handlers it inherited from the test process.
        const auto value = platform::appPreferenceValue(kAppId, kKey);
        ::_exit(value && value->kind == PreferenceKind::String && value->text == expected
                    ? kFound
                    : kOtherAnswer);
    }
    return waitForChild(pid, 20);
}

// {Location: {X: [[[...]]]}} with 200,000 arrays, in both formats.
std::string deepXml() {
    // No closing tags are written, so the text ends inside the innermost array.
    std::string text = "<?xml version=\"1.0\"?><plist><dict><key>Location</key><dict><key>X</key>";
    for (int i = 0; i < 200000; ++i) {
        text += "<array>";
    }
    return text;
}

// Keeps the low 32 bits only, which is why the eight-byte fields of the trailer are written as two
// halves.
void appendBigEndian32(std::string& bytes, std::uint64_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes += static_cast<char>((value >> static_cast<unsigned>(shift)) & 0xFFU);
    }
}

// Object 0 is {Location: object 2}, object 1 the key, object i >= 2 an array
// holding object i + 1; references and offsets of four bytes.
std::string deepBinary() {
    // Counts the dictionary and the key too, which leaves 199,998 arrays.
    constexpr std::uint32_t kObjects = 200000;
    std::string bytes = "bplist00";
    std::vector<std::uint64_t> offsets;
    offsets.push_back(bytes.size());
    // A dictionary with one pair: the reference to the key comes first, then the one to the value.
    bytes += '\xD1';
    appendBigEndian32(bytes, 1);
    appendBigEndian32(bytes, 2);
    offsets.push_back(bytes.size());
    // 0x58 marks an ASCII string of 8 characters, the length of "Location". The escape ends at the
    // L because that is no hex digit; a key starting with A to F would be drawn into it.
    bytes += "\x58Location";
    for (std::uint32_t i = 2; i < kObjects; ++i) {
        offsets.push_back(bytes.size());
        // 0xA1 is an array with one reference, 0xA0 an empty one. Only the last object, 199,999,
        // is empty, as a reference to the next would be out of range.
        bytes += i + 1 < kObjects ? '\xA1' : '\xA0';
        if (i + 1 < kObjects) {
            appendBigEndian32(bytes, i + 1);
        }
    }
    // Comes to 1,000,012 bytes, so it fits the low half of its trailer field and the high half can
    // be zero.
    const std::uint64_t tableOffset = bytes.size();
    for (const std::uint64_t offset : offsets) {
        appendBigEndian32(bytes, offset);
    }
    bytes += std::string(6, '\0') + "\x04\x04";
    // Object count, top object and table offset: 8 bytes each, as two halves.
    for (const std::uint64_t field : {std::uint64_t{0}, std::uint64_t{kObjects}, std::uint64_t{0},
                                      std::uint64_t{0}, std::uint64_t{0}, tableOffset}) {
        appendBigEndian32(bytes, field);
    }
    return bytes;
}

TEST_F(PreferencesTest, KeepsTheTypeOfTheValueInBothFileFormats) {
    struct Case {
        const char* name;
        // A function and not a finished value, because writePreferenceFile takes over what it is
        // given.
        plist_t (*make)();
        PlistFormat format;
        PreferenceKind kind;
        // Only strings carry text; the other kinds are expected to leave it empty.
        const char* text;
    };
    const Case cases[] = {
        {"xml string", [] { return plist_new_string("/Opt/Tools/x <&>"); }, PlistFormat::Xml,
         PreferenceKind::String, "/Opt/Tools/x <&>"},
        {"binary string", [] { return plist_new_string("/Opt/Tools/x"); }, PlistFormat::Binary,
         PreferenceKind::String, "/Opt/Tools/x"},
        {"number", [] { return plist_new_uint(5); }, PlistFormat::Binary, PreferenceKind::Number,
         ""},
        {"real", [] { return plist_new_real(0.5); }, PlistFormat::Xml, PreferenceKind::Number, ""},
        {"array",
         [] {
             plist_t array = plist_new_array();
             plist_array_append_item(array, plist_new_string("/Opt/Tools/x"));
             return array;
         },
         PlistFormat::Xml, PreferenceKind::Array, ""},
        {"boolean", [] { return plist_new_bool(1); }, PlistFormat::Binary, PreferenceKind::Boolean,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round overwrites the same file, so an answer remembered from the round before would
        // fail the checks.
        writePreferenceFile(userFile(), kKey, c.make(), c.format);
        const auto value = platform::appPreferenceValue(kAppId, kKey);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->kind, c.kind);
        EXPECT_EQ(value->text, c.text);
    }
}

TEST_F(PreferencesTest, TheFirstFileHoldingTheKeyWins) {
    writePreferenceFile(systemFile(), kKey, plist_new_string("system"), PlistFormat::Binary);
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->text, "system");

    // The user file now exists but lacks the key, so the search goes on to the system file.
    writePreferenceFile(userFile(), "OtherKey", plist_new_string("user"), PlistFormat::Xml);
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->text, "system");

    // The key decides and not the type: a number in the user file wins, even though the system
    // file holds a string.
    writePreferenceFile(userFile(), kKey, plist_new_uint(1), PlistFormat::Xml);
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->kind, PreferenceKind::Number);
}

TEST_F(PreferencesTest, UnreadableFilesHoldNothing) {
    writePreferenceFile(systemFile(), kKey, plist_new_string("system"), PlistFormat::Xml);
    makeFolders(sandbox().home + "/Library/Preferences");
    // Cut off after the key, so the file cannot be parsed as a whole.
    writeFile(userFile(), "<?xml version=\"1.0\"?><plist><dict><key>Location</key>");
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->text, "system");

    // A well-formed list, but its top level is an array and has no keys to look up.
    writePlistFile(userFile(), plist_new_array(), PlistFormat::Binary);
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->text, "system");

    // With the fallback gone, only the bad user file is left, and the answer must be empty.
    removeTree(systemFile());
    EXPECT_FALSE(platform::appPreferenceValue(kAppId, kKey).has_value());
    EXPECT_FALSE(platform::appPreferenceValue("com.orvane.Test.Missing", kKey).has_value());
}

TEST_F(PreferencesTest, AnAppIdNeverLeavesThePreferencesFolder) {
    // This is where "../Elsewhere" would lead from the Preferences folder. The file exists and
    // holds the key, so an ID simply joined to the path would find "outside".
    writePreferenceFile(sandbox().home + "/Library/Elsewhere.plist", kKey,
                        plist_new_string("outside"), PlistFormat::Xml);
    EXPECT_FALSE(platform::appPreferenceValue("../Elsewhere", kKey).has_value());
    EXPECT_FALSE(platform::appPreferenceValue("", kKey).has_value());
}

TEST_F(PreferencesTest, DeeplyNestedFilesHoldNothing) {
    writePreferenceFile(systemFile(), kKey, plist_new_string("system"), PlistFormat::Xml);
    makeFolders(sandbox().home + "/Library/Preferences");
    const struct {
        const char* name;
        std::string content;
    } cases[] = {{"xml", deepXml()}, {"binary", deepBinary()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(userFile(), c.content);
        // Being found means two things here: the child survived the deep file, and it went on to
        // the system file.
        EXPECT_EQ(lookUpInChild("system"), kFound);
    }

    // A shallow nested array is still read from the user file, so it is the depth that is refused
    // and not nesting as such.
    plist_t nested = plist_new_array();
    plist_array_append_item(nested, plist_new_array());
    writePreferenceFile(userFile(), kKey, nested, PlistFormat::Binary);
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->kind, PreferenceKind::Array);
}

TEST_F(PreferencesTest, AFifoOrADeviceHoldsNothingAndNeverBlocks) {
    writePreferenceFile(systemFile(), kKey, plist_new_string("system"), PlistFormat::Xml);
    makeFolders(sandbox().home + "/Library/Preferences");
    const std::string fifo = sandbox().home + "/Library/Preferences/fifo";
    // Nothing ever writes to this fifo, so a plain open for reading would wait without end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"fifo",
         [] {
             ::rename((sandbox().home + "/Library/Preferences/fifo").c_str(), userFile().c_str());
         }},
        {"link to a fifo",
         [&] {
             // The first case renamed its fifo onto the user file, which leaves this path free for
             // a new one.
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             ASSERT_EQ(::symlink(fifo.c_str(), userFile().c_str()), 0);
         }},
        {"link to a device", [] { ASSERT_EQ(::symlink("/dev/null", userFile().c_str()), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the round before left behind, since symlink fails when the path already
        // exists.
        removeTree(userFile());
        c.make();
        EXPECT_EQ(lookUpInChild("system"), kFound);
    }
}

TEST_F(PreferencesTest, AHomeFolderAtTheRootReadsOnlyTheSystemRoot) {
    // The child takes the sandbox as its root folder, so that "/" as the home
    // folder has a file of its own at /Library/Preferences.
    NIMBAL_REQUIRE_ROOT();
    // Seen from inside the child's new root folder, this is /Library/Preferences, the place a home
    // folder of "/" leads to.
    const std::string rootFile = sandbox().folder + "/Library/Preferences/" + kAppId + ".plist";
    // Holds a different text from the system file, so the answer tells which of the two was read.
    writePreferenceFile(rootFile, kKey, plist_new_string("home at /"), PlistFormat::Xml);
    writePreferenceFile(systemFile(), kKey, plist_new_string("system"), PlistFormat::Xml);
    // Both spellings name the root folder, so a comparison with "/" alone would miss the second.
    for (const char* home : {"/", "//"}) {
        SCOPED_TRACE(home);
        EXPECT_EQ(lookUpInChild("system",
                                [home] {
                                    // chroot leaves the working directory where it was, hence the
                                    // chdir. The system root is set again because its path is
                                    // different inside the new root. If a step fails, the child
                                    // ends with 2, which is not kFound.
                                    if (::chroot(sandbox().folder.c_str()) != 0 ||
                                        ::chdir("/") != 0 || !platform::setSystemRoot("/root")) {
                                        ::_exit(2);
                                    }
                                    ::setenv("HOME", home, 1);
                                }),
                  kFound);
    }
    // Written directly below the sandbox folder, which no other test here does, so the test
    // removes it itself.
    removeTree(sandbox().folder + "/Library");
}

} // namespace
} // namespace nimbal::test
