/*
 * Drives utilOpenURL with a shell script named xdg-open placed first on PATH, and judges each call
 * by its return value and by the record file the script leaves. An accepted URL must reach the
 * record unchanged as one argument, while a refused text must leave no record. The steps of a test
 * share that file, so it is removed before another accepted URL is tried. The privileged case
 * starts a separate host program, because set-gid rights take effect when a program is executed.
 */
#include "util_process/process_test_support.h"

#include "platform/files/copy_file_data.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_process.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using nimbal::test::freshFolder;
using nimbal::test::readLines;

// A stand-in for the desktop's opener, first on PATH, that writes down the
// arguments it got.
class FakeOpener : public ::testing::Test {
protected:
    FakeOpener()
        : folder_(freshFolder("opener")), record_(folder_ + "/record"),
          path_("PATH", (folder_ + ":/usr/bin:/bin").c_str()) {
        // Writes the argument count, then one argument per line. The rename makes record_ appear
        // only when it is complete, so a polling reader never sees half of it; mv itself is found
        // through the system folders kept on PATH.
        nimbal::test::writeScript(folder_ + "/xdg-open", "printf '%s\\n' \"$#\" \"$@\" > " +
                                                             record_ + ".partial; mv " + record_ +
                                                             ".partial " + record_);
    }

    std::vector<std::string> openerArguments() const {
        // The script may still be running when utilOpenURL returns, hence the wait. The empty list
        // of a timeout matches no expected one, as those begin with the count.
        if (!nimbal::test::eventually([this] { return nimbal::test::exists(record_); })) {
            return {};
        }
        return readLines(record_);
    }

    // Stays first, because record_ and the value of path_ are built from it in declaration order.
    std::string folder_;
    std::string record_;
    nimbal::test::ScopedEnvironment path_;
};

TEST_F(FakeOpener, HandsAnAbsoluteUrlOverAsOneArgument) {
    for (const std::string url :
         {"https://example.com/a%20b?q=1&x=$(touch%20pwned);", "mailto:someone@example.com",
          "x-vendor+app.v2:open", "file:///tmp/some%20file", "http://[::1]:8080/p?q=a#frag",
          "https://example.com/~user/!$&'()*+,;=:@", "urn:isbn:0-486-27557-4",
          "http://example.com/%C3%A9%2f"}) {
        // Without the unlink, openerArguments would find the previous URL's record at once and
        // return stale arguments.
        SCOPED_TRACE(url);
        ::unlink(record_.c_str());
        EXPECT_TRUE(utilOpenURL(url));
        EXPECT_EQ(openerArguments(), (std::vector<std::string>{"1", url}));
    }
    EXPECT_FALSE(nimbal::test::exists(folder_ + "/pwned"));
}

TEST_F(FakeOpener, RefusesTextThatIsNoAbsoluteUrl) {
    for (const std::string text :
         {"", "example.com/page", ":no-scheme", "1http://digit.first", "http:", "-x:option",
          "--help", "ht tp://blank.in.scheme", "http_s://underscore", "h\xc3\xa9:accented"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(utilOpenURL(text));
    }
    EXPECT_FALSE(nimbal::test::exists(record_));
}

// No URL can be made of text with characters that a URL never holds, after
// the scheme as anywhere else.
TEST_F(FakeOpener, RefusesCharactersThatNoUrlHolds) {
    // The NUL case gives its length, 19 characters of URL, the NUL and 3 letters, because a plain
    // literal would end at the NUL and leave an acceptable URL. The percent cases lack two hex
    // digits after a sign; in %%41 the first sign is followed by another.
    const std::vector<std::string> refused{"https://example.com/a b?q=1",
                                           "file:///tmp/some file",
                                           "http://example.com/\ttab",
                                           "http://example.com/line\nbreak",
                                           std::string("http://example.com/\0nul", 23),
                                           "http://example.com/\x7f",
                                           "http://example.com/caf\xc3\xa9",
                                           "http://example.com/\xff",
                                           "http://example.com/\"quoted\"",
                                           "http://example.com/<tag>",
                                           "http://example.com/{}",
                                           "http://example.com/a|b",
                                           "http://example.com/a\\b",
                                           "http://example.com/a^b",
                                           "http://example.com/`id`",
                                           "http://example.com/100%",
                                           "http://example.com/%4",
                                           "http://example.com/%zz",
                                           "http://example.com/%%41"};
    for (const std::string& text : refused) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_FALSE(utilOpenURL(text));
    }
    EXPECT_FALSE(nimbal::test::exists(record_));
}

// A privileged (set-gid) host does not take the opener from PATH, which its
// caller controls, but only the system's own, /usr/bin/xdg-open.
TEST_F(FakeOpener, PrivilegedHostIgnoresThePath) {
    NIMBAL_REQUIRE_ROOT();
    if (nimbal::test::exists("/usr/bin/xdg-open")) {
        GTEST_SKIP() << "the system's opener would be run";
    }
    const nimbal::test::ScopedEnvironment noDisplay("DISPLAY", nullptr);
    // A control run: the ordinary host exits with 0 and reaches the fake opener, so the copy's
    // failure below comes from its privilege.
    EXPECT_EQ(nimbal::test::runCommand({NIMBAL_OPEN_URL_HOST, "https://example.com/plain"}), 0);
    EXPECT_EQ(openerArguments(), (std::vector<std::string>{"1", "https://example.com/plain"}));
    ::unlink(record_.c_str());

    const std::string privileged = folder_ + "/open_url_host";
    const nimbal::platform::Status copied =
        nimbal::platform::copyFileToNewPath(NIMBAL_OPEN_URL_HOST, privileged);
    ASSERT_TRUE(copied.ok()) << nimbal::platform::describeCopyFailure(copied);
    constexpr gid_t kOtherGroup = 65534;
    ASSERT_EQ(::chown(privileged.c_str(), 0, kOtherGroup), 0);
    // The mode is set after chown, since Linux clears the set-gid bit of an executable when its
    // group changes. The host counts as privileged only if this group differs from the caller's.
    ASSERT_EQ(::chmod(privileged.c_str(), 02755), 0);
    EXPECT_EQ(nimbal::test::runCommand({privileged, "https://example.com/set-gid"}), 1)
        << "no opener at /usr/bin/xdg-open";
    EXPECT_FALSE(nimbal::test::exists(record_));
}

TEST(OpenUrl, WithoutAnOpenerOnThePathGivesFalse) {
    const nimbal::test::ScopedEnvironment path("PATH", freshFolder("empty-path").c_str());
    EXPECT_FALSE(utilOpenURL("https://example.com/"));
}

} // namespace
