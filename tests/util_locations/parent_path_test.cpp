/*
 * Checks two functions that cut the last part off a path, one writing to a separate output and the
 * other replacing its argument. Both run through the same table, so they must agree case by case.
 * Text that is not UTF-8 is tried on the second one alone.
 */
#include <NimbalBridge/util_locations.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct ParentCase {
    std::string path;
    std::string parent;
};

// Trailing slashes do not count, "/" stays "/", a bare name has no parent.
const ParentCase kParentCases[] = {
    {"/Users/u/Applications/Orvane/ZUDA/Tamis/", "/Users/u/Applications/Orvane/ZUDA"},
    {"/tmp/lock/", "/tmp"},
    {"/a/b/c.txt", "/a/b"},
    {"/a", "/"},
    {"/tmp", "/"},
    {"/", "/"},
    {"///", "/"},
    {"name", ""},
    {"name/", ""},
    {"", ""},
    {"relative/part", "relative"},
};

TEST(ParentPath, OfAWorkingFolderPathIsWrittenToTheOutput) {
    for (const ParentCase& c : kParentCases) {
        // The starting value shows that an empty parent is really written: for "name" the output
        // must go from "before" to empty.
        std::string out = "before";
        EXPECT_TRUE(utilGetUSfPathFromTamisPath(c.path, out));
        EXPECT_EQ(out, c.parent) << '"' << c.path << '"';
    }
}

TEST(ParentPath, RemoveFileSpecReplacesItsArgument) {
    for (const ParentCase& c : kParentCases) {
        std::string path = c.path;
        EXPECT_TRUE(utilRemoveFileSpec(path));
        EXPECT_EQ(path, c.parent) << '"' << c.path << '"';
    }
}

TEST(ParentPath, RemoveFileSpecRefusesTextThatIsNotUtf8) {
    // These are e9 without its continuation bytes, c3 at the very end, and ed a0 80, which would
    // encode the surrogate D800. By contrast, c3 a9 below is a complete sequence, so that path is
    // cut as usual.
    for (const std::string bad : {"/a/caf\xe9/b", "/a/\xc3", "/\xed\xa0\x80/x"}) {
        std::string path = bad;
        EXPECT_FALSE(utilRemoveFileSpec(path));
        EXPECT_EQ(path, bad);
    }
    std::string accented = "/a/caf\xc3\xa9/b";
    EXPECT_TRUE(utilRemoveFileSpec(accented));
    EXPECT_EQ(accented, "/a/caf\xc3\xa9");
}

} // namespace
