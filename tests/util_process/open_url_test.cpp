#include "util_process/process_test_support.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_process.h>

#include <gtest/gtest.h>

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
        nimbal::test::writeScript(folder_ + "/xdg-open", "printf '%s\\n' \"$#\" \"$@\" > " +
                                                             record_ + ".partial; mv " + record_ +
                                                             ".partial " + record_);
    }

    std::vector<std::string> openerArguments() const {
        if (!nimbal::test::eventually([this] { return nimbal::test::exists(record_); })) {
            return {};
        }
        return readLines(record_);
    }

    std::string folder_;
    std::string record_;
    nimbal::test::ScopedEnvironment path_;
};

TEST_F(FakeOpener, HandsAnAbsoluteUrlOverAsOneArgument) {
    for (const std::string url :
         {"https://example.com/a b?q=1&x=$(touch pwned);", "mailto:someone@example.com",
          "x-vendor+app.v2:open", "file:///tmp/some file"}) {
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

TEST(OpenUrl, WithoutAnOpenerOnThePathGivesFalse) {
    const nimbal::test::ScopedEnvironment path("PATH", freshFolder("empty-path").c_str());
    EXPECT_FALSE(utilOpenURL("https://example.com/"));
}

} // namespace
