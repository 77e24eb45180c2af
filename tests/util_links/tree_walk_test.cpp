#include "platform/files/ownership.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace nimbal::test {
namespace {

// tree/a/inside and, outside the tree, victim/secret.
class TreeWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeFolders(tree + "/a");
        writeFile(tree + "/a/inside", "");
        makeFolders(victim);
        writeFile(victim + "/secret", "");
    }

    std::vector<std::string> walk(const std::function<void(const std::string&)>& onVisit) {
        std::vector<std::string> visited;
        EXPECT_TRUE(platform::walkTreeOnOneDevice(tree, [&](const platform::TreeItem& item) {
                        visited.push_back(item.path);
                        onVisit(item.path);
                    }).ok());
        return visited;
    }

    const std::string x = freshFolder("tree-walk");
    const std::string tree = x + "/tree";
    const std::string victim = x + "/victim";
};

TEST_F(TreeWalkTest, VisitsEveryItemAndEachFolderAgainAfterItsContents) {
    const std::vector<std::string> visited = walk([](const std::string&) {});
    const std::vector<std::string> expected{tree, tree + "/a", tree + "/a/inside", tree + "/a",
                                            tree};
    EXPECT_EQ(visited, expected);
}

// Someone who may write inside the tree swaps a folder for a link to a folder
// outside it at the very moment the walk looks at it: the walk must not go
// through the link.
TEST_F(TreeWalkTest, AFolderSwappedForALinkMidWalkIsNotEntered) {
    bool swapped = false;
    const std::vector<std::string> visited = walk([&](const std::string& path) {
        if (!swapped && path == tree + "/a") {
            swapped = true;
            ASSERT_EQ(std::rename((tree + "/a").c_str(), (x + "/moved").c_str()), 0);
            ASSERT_EQ(::symlink(victim.c_str(), (tree + "/a").c_str()), 0);
        }
    });
    ASSERT_TRUE(swapped);
    for (const std::string& path : visited) {
        EXPECT_EQ(path.find("secret"), std::string::npos) << "walked outside the tree: " << path;
    }
}

TEST_F(TreeWalkTest, AnEmptyRootCannotBeWalked) {
    EXPECT_EQ(platform::walkTreeOnOneDevice("", [](const platform::TreeItem&) {}).error, ENOENT);
}

} // namespace
} // namespace nimbal::test
