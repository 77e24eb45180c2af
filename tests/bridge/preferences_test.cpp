#include "bridge_fixture.h"
#include "plist_files.h"

#include "platform/preferences.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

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

TEST_F(PreferencesTest, KeepsTheTypeOfTheValueInBothFileFormats) {
    struct Case {
        const char* name;
        plist_t (*make)();
        PlistFormat format;
        PreferenceKind kind;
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

    writePreferenceFile(userFile(), "OtherKey", plist_new_string("user"), PlistFormat::Xml);
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->text, "system");

    writePreferenceFile(userFile(), kKey, plist_new_uint(1), PlistFormat::Xml);
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->kind, PreferenceKind::Number);
}

TEST_F(PreferencesTest, UnreadableFilesHoldNothing) {
    writePreferenceFile(systemFile(), kKey, plist_new_string("system"), PlistFormat::Xml);
    makeFolders(sandbox().home + "/Library/Preferences");
    writeFile(userFile(), "<?xml version=\"1.0\"?><plist><dict><key>Location</key>");
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->text, "system");

    writePlistFile(userFile(), plist_new_array(), PlistFormat::Binary);
    EXPECT_EQ(platform::appPreferenceValue(kAppId, kKey)->text, "system");

    removeTree(systemFile());
    EXPECT_FALSE(platform::appPreferenceValue(kAppId, kKey).has_value());
    EXPECT_FALSE(platform::appPreferenceValue("com.orvane.Test.Missing", kKey).has_value());
}

TEST_F(PreferencesTest, AnAppIdNeverLeavesThePreferencesFolder) {
    writePreferenceFile(sandbox().home + "/Library/Elsewhere.plist", kKey,
                        plist_new_string("outside"), PlistFormat::Xml);
    EXPECT_FALSE(platform::appPreferenceValue("../Elsewhere", kKey).has_value());
    EXPECT_FALSE(platform::appPreferenceValue("", kKey).has_value());
}

} // namespace
} // namespace nimbal::test
