#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include "platform/locations/main_bundle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::makeFolders;
using nimbal::test::runCommand;

// The folder with every link resolved, as the running program sees it.
std::string resolved(const std::string& folder) {
    // realpath needs room for PATH_MAX bytes here. When it fails, for instance on a missing
    // folder, the folder comes back as it was given.
    char buffer[PATH_MAX];
    return ::realpath(folder.c_str(), buffer) != nullptr ? std::string(buffer) : folder;
}

// Runs a copy of the helper program placed at `executable`.
std::string answerOfCopyAt(const std::string& executable) {
    namespace fs = std::filesystem;
    makeFolders(fs::path(executable).parent_path().string());
    fs::copy_file(NIMBAL_HOST_APPLICATION, executable, fs::copy_options::overwrite_existing);
    // The flags add up to mode 0711 and replace whatever mode the copy was given, so the program
    // can be run.
    fs::permissions(executable,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    std::string output;
    // EXPECT is used because gtest's ASSERT macros return without a value, which a function
    // returning a string does not allow.
    EXPECT_EQ(runCommand({executable}, &output), 0) << executable;
    return output;
}

TEST(HostApplication, InsideAnApplicationFolderIsNamedByThatFolder) {
    const std::string apps = resolved(freshFolder("Apps"));
    const std::string output = answerOfCopyAt(apps + "/Foo.app/Contents/MacOS/foo");
    // The self path is the folder that holds Foo.app, so the bundle itself and Contents/MacOS are
    // gone from it.
    EXPECT_EQ(output, "name: Foo.app\nself: " + apps + "\n");
}

TEST(HostApplication, APlainProgramIsNamedByItsFileAndRunsFromItsFolder) {
    const std::string bin = resolved(freshFolder("usr-local")) + "/bin";
    const std::string output = answerOfCopyAt(bin + "/tool");
    EXPECT_EQ(output, "name: tool\nself: " + bin + "\n");
}

TEST(HostApplication, ALinkToTheProgramCountsWhereItLeads) {
    const std::string apps = resolved(freshFolder("Apps"));
    const std::string executable = apps + "/Bar.app/Contents/MacOS/bar";
    // Called to put the program in place; the run that counts is the one through the link below.
    answerOfCopyAt(executable);
    const std::string link = resolved(freshFolder("links")) + "/bar";
    std::filesystem::create_symlink(executable, link);
    std::string output;
    ASSERT_EQ(runCommand({link}, &output), 0);
    EXPECT_EQ(output, "name: Bar.app\nself: " + apps + "\n");
}

TEST(HostApplication, AFolderNameThatIsNotUtf8GivesNoSelfPath) {
    // The byte e9 starts a longer UTF-8 sequence, but a slash follows it, so the path is not valid
    // text. The name is still given because the file name, tool, is plain ASCII.
    const std::string folder = resolved(freshFolder("latin1")) + "/caf\xe9";
    const std::string output = answerOfCopyAt(folder + "/tool");
    EXPECT_EQ(output, "name: tool\nself: (none)\n");
}

struct BundleCase {
    std::string executable;
    std::string bundle;
};

TEST(HostApplication, TheBundleIsTheInnermostApplicationFolder) {
    // In the Outer.app row the bundle nearest to the executable wins. Where no folder above it
    // ends in .app, the executable's own folder is the answer, as /usr/local/bin is for tool.
    const BundleCase cases[] = {
        {"/Apps/Foo.app/Contents/MacOS/foo", "/Apps/Foo.app"},
        {"/Apps/Foo.app/foo", "/Apps/Foo.app"},
        {"/A/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner",
         "/A/Outer.app/Contents/Helpers/Inner.app"},
        {"/usr/local/bin/tool", "/usr/local/bin"},
        // The executable's own name does not make a bundle, nor does a
        // differently cased suffix.
        {"/usr/bin/viewer.app", "/usr/bin"},
        {"/Apps/Foo.APP/foo", "/Apps/Foo.APP"},
        {"/Apps/Foo.APP/Contents/foo", "/Apps/Foo.APP/Contents"},
        {"/tool", "/"},
    };
    for (const BundleCase& c : cases) {
        const auto bundle = nimbal::platform::bundleOfExecutable(c.executable);
        EXPECT_EQ(bundle.bundlePath, c.bundle) << c.executable;
        EXPECT_EQ(bundle.executablePath, c.executable);
    }
}

} // namespace
