/*
 * Checks how the bridge decides whether its two services are installed, using staged files and
 * written preference files. The service manager check gives true or false; the broker check gives
 * 0 when the broker is found and 6 when it is not. The broker is accepted at its default place, or
 * else at the path registered in the user's preferences, or else at the one registered
 * system-wide. Several cases change the disk between calls and expect the next answer to follow,
 * so a result must not be remembered.
 */
#include "bridge_fixture.h"
#include "plist_files.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/nimbal_bus_presence.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace nimbal::test {
namespace {

using orvane::nimbal::api::IsServiceManagerInstalled;
using orvane::nimbal::api5::IsOrvaneIPCBrokerInstalled;

// Names the preference file in both the user's and the system's folder; kBrokerKey is the entry
// inside it.
constexpr const char* kBrokerAppId = "com.orvane.Nimbal.5";
constexpr const char* kBrokerKey = "OrvaneIPCBroker";

class BusPresenceTest : public BridgeTest {
protected:
    static std::string userPreferences() {
        return sandbox().home + "/Library/Preferences/" + kBrokerAppId + ".plist";
    }
    static std::string systemPreferences() {
        return sandbox().root + "/Library/Preferences/" + kBrokerAppId + ".plist";
    }
    // A broker executable outside the default place, in the real file system.
    static std::string elsewhere(const std::string& name) {
        // The returned path is registered as it stands, without the sandbox root in front, unlike
        // the paths given to stage.
        const std::string folder = freshFolder("Opt-Tools");
        writeFile(folder + "/" + name, "");
        return folder + "/" + name;
    }
};

TEST_F(BusPresenceTest, ServiceManagerCountsAsInstalledWhenAnythingIsAtTheLauncherPath) {
    EXPECT_FALSE(IsServiceManagerInstalled());

    // A folder at the launcher path is enough, since only existence counts.
    stage(kLauncherPath, /*asFolder=*/true);
    EXPECT_TRUE(IsServiceManagerInstalled());
    // The folder has to go before a file can be written at the same path.
    removeTree(sandbox().root + kLauncherPath);

    stage(kLauncherPath);
    ::chmod((sandbox().root + kLauncherPath).c_str(), 0);
    // The file has no permission bits left at this point, so the check must not depend on being
    // able to open it.
    EXPECT_TRUE(IsServiceManagerInstalled());

    // The launcher of a staged install is never looked for at "/".
    removeTree(sandbox().root + "/Library");
    EXPECT_FALSE(IsServiceManagerInstalled());
}

TEST_F(BusPresenceTest, BrokerAtTheDefaultPlaceIsInstalledWhateverThePreferenceSays) {
    EXPECT_EQ(IsOrvaneIPCBrokerInstalled(), 6);
    // A registered path that does not exist changes nothing: the answer stays 6.
    writePreferenceFile(userPreferences(), kBrokerKey, plist_new_string("/missing/OrvaneIPCBroker"),
                        PlistFormat::Xml);
    EXPECT_EQ(IsOrvaneIPCBrokerInstalled(), 6);
    // The bad entry is still in place, so the 0 below shows that the default place wins over it.
    stage(kDefaultBrokerPath);
    EXPECT_EQ(IsOrvaneIPCBrokerInstalled(), 0);
}

TEST_F(BusPresenceTest, BrokerRegisteredInThePreferences) {
    const std::string broker = elsewhere("OrvaneIPCBroker");
    // The bundle is a folder beside the executable, so the path exists but is not a file.
    const std::string bundle = broker.substr(0, broker.rfind('/')) + "/OrvaneIPCBroker.app";
    makeFolders(bundle);
    struct Case {
        const char* name;
        plist_t value;
        PlistFormat format;
        int expected;
    };
    // The array takes ownership of the item appended to it.
    plist_t list = plist_new_array();
    plist_array_append_item(list, plist_new_string(broker.c_str()));
    // Only a string naming an existing file gives 0, in either file format. A folder, a trailing
    // slash, a value of another type, a name without a slash and an empty string all count as not
    // installed.
    const Case cases[] = {
        {"existing file, xml", plist_new_string(broker.c_str()), PlistFormat::Xml, 0},
        {"existing file, binary", plist_new_string(broker.c_str()), PlistFormat::Binary, 0},
        {"missing file", plist_new_string((broker + "-gone/OrvaneIPCBroker").c_str()),
         PlistFormat::Xml, 6},
        {"the bundle, not the executable", plist_new_string(bundle.c_str()), PlistFormat::Xml, 6},
        {"trailing slash", plist_new_string((broker + "/").c_str()), PlistFormat::Xml, 6},
        {"a number", plist_new_uint(7), PlistFormat::Binary, 6},
        {"a list", list, PlistFormat::Xml, 6},
        {"no slash", plist_new_string("OrvaneIPCBroker"), PlistFormat::Xml, 6},
        {"empty", plist_new_string(""), PlistFormat::Binary, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so the earlier entry is gone before the next check.
        writePreferenceFile(userPreferences(), kBrokerKey, c.value, c.format);
        EXPECT_EQ(IsOrvaneIPCBrokerInstalled(), c.expected);
    }
}

TEST_F(BusPresenceTest, BrokerRegisteredSystemWideCountsWhenTheUserHasNoEntry) {
    // With no user file at all, the system-wide entry is used.
    writePreferenceFile(systemPreferences(), kBrokerKey,
                        plist_new_string(elsewhere("OrvaneIPCBroker").c_str()),
                        PlistFormat::Binary);
    EXPECT_EQ(IsOrvaneIPCBrokerInstalled(), 0);

    // A user entry of the wrong type still hides the valid system-wide one, so the answer turns to
    // 6 instead of falling back.
    writePreferenceFile(userPreferences(), kBrokerKey, plist_new_uint(1), PlistFormat::Xml);
    EXPECT_EQ(IsOrvaneIPCBrokerInstalled(), 6);
}

} // namespace
} // namespace nimbal::test
