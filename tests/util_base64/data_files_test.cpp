#include "log_lines.h"

#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_base64.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using nimbal::test::exists;
using nimbal::test::freshFolder;
using nimbal::test::readFile;
using nimbal::test::writeFile;

const std::regex kUuidName("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST(DecodeToFile, WritesTheDecodedBytesWhole) {
    const std::string folder = freshFolder("decode");
    EXPECT_TRUE(utilDecodeBase64AndCreateFileWithData("YQ==YWJj", 0, folder + "/a"));
    EXPECT_EQ(readFile(folder + "/a"), "aabc");
    EXPECT_TRUE(utilDecodeBase64AndCreateFileWithData("AGEA", 1, folder + "/nul"));
    EXPECT_EQ(readFile(folder + "/nul"), "\0a\0"s);
    EXPECT_TRUE(utilDecodeBase64AndCreateFileWithData(" \n", 1, folder + "/empty"));
    EXPECT_TRUE(exists(folder + "/empty"));
    EXPECT_EQ(readFile(folder + "/empty"), "");
}

TEST(DecodeToFile, BadOrNullTextWritesNothingAndIsReported) {
    const std::string folder = freshFolder("decode");
    writeFile(folder + "/old", "old");
    const nimbal::test::LogLines log;
    EXPECT_FALSE(utilDecodeBase64AndCreateFileWithData("YQ=x", 1, folder + "/old"));
    EXPECT_FALSE(utilDecodeBase64AndCreateFileWithData(nullptr, 1, folder + "/new"));
    EXPECT_EQ(readFile(folder + "/old"), "old");
    EXPECT_FALSE(exists(folder + "/new"));
    EXPECT_EQ(log.count("INFO", "Failed to decode from base 64."), 2U);
}

TEST(DecodeToFile, AFailedWriteIsOnlyTheResult) {
    const std::string folder = freshFolder("decode");
    const nimbal::test::LogLines log;
    EXPECT_FALSE(utilDecodeBase64AndCreateFileWithData("YWJj", 1, folder + "/missing/a"));
    EXPECT_TRUE(log.added().empty());
}

class TempFileTest : public ::testing::Test {
protected:
    std::string outPath = "unchanged";
};

TEST_F(TempFileTest, NamesTheFileByAUuidWithoutAName) {
    std::string folder = freshFolder("temp") + "/made/on/demand";
    for (const char* noName : {static_cast<const char*>(nullptr), ""}) {
        outPath = "unchanged";
        ASSERT_TRUE(utilCreateTempFileAtFolderWithBase64Data("YWJj", 4, folder, noName, outPath));
        ASSERT_EQ(outPath.rfind(folder + "/", 0), 0U) << outPath;
        EXPECT_TRUE(std::regex_match(outPath.substr(folder.size() + 1), kUuidName)) << outPath;
        EXPECT_EQ(readFile(outPath), "abc");
    }
}

TEST_F(TempFileTest, ReplacesAFileOfTheGivenName) {
    std::string folder = freshFolder("temp");
    writeFile(folder + "/data.bin", "old");
    ASSERT_TRUE(utilCreateTempFileAtFolderWithBase64Data("YWI=", 4, folder, "data.bin", outPath));
    EXPECT_EQ(outPath, folder + "/data.bin");
    EXPECT_EQ(readFile(outPath), "ab");

    std::string slashed = folder + "/";
    ASSERT_TRUE(utilCreateTempFileAtFolderWithBase64Data("YQ==", 4, slashed, "x", outPath));
    EXPECT_EQ(outPath, folder + "//x");
    EXPECT_EQ(readFile(folder + "/x"), "a");
    EXPECT_EQ(slashed, folder + "/");
}

TEST_F(TempFileTest, FailuresLeaveTheOutputPathAlone) {
    const std::string base = freshFolder("temp");
    writeFile(base + "/file", "x");
    std::string underAFile = base + "/file/sub";
    EXPECT_FALSE(utilCreateTempFileAtFolderWithBase64Data("YWJj", 4, underAFile, "a", outPath));

    std::string folder = base + "/bad";
    EXPECT_FALSE(utilCreateTempFileAtFolderWithBase64Data("YQ=x", 4, folder, "a", outPath));
    EXPECT_TRUE(exists(folder)) << "the folder is made before the text is decoded";
    EXPECT_FALSE(exists(folder + "/a"));

    std::string untouched = base + "/null";
    EXPECT_FALSE(utilCreateTempFileAtFolderWithBase64Data(nullptr, 4, untouched, "a", outPath));
    EXPECT_FALSE(exists(untouched));
    EXPECT_EQ(outPath, "unchanged");
}

class EncodeFileTest : public ::testing::Test {
protected:
    std::string folder = freshFolder("encode");
    std::string out = "XY";
};

TEST_F(EncodeFileTest, AppendsTheBase64OfTheFileText) {
    writeFile(folder + "/abc", "abc");
    ASSERT_TRUE(utilGetDataFromFileAndEncodeBase64(folder + "/abc", out));
    EXPECT_EQ(out, "XYYWJj");

    writeFile(folder + "/utf8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    ASSERT_EQ(::symlink((folder + "/utf8").c_str(), (folder + "/link").c_str()), 0);
    std::string viaLink;
    ASSERT_TRUE(utilGetDataFromFileAndEncodeBase64(folder + "/link", viaLink));
    EXPECT_EQ(viaLink, "w6nigqzwn5iA");

    std::string empty;
    writeFile(folder + "/empty", "");
    ASSERT_TRUE(utilGetDataFromFileAndEncodeBase64(folder + "/empty", empty));
    EXPECT_EQ(empty, "");
}

TEST_F(EncodeFileTest, TheTextEndsAtItsFirstNul) {
    writeFile(folder + "/nul", "ab\0cd"s);
    ASSERT_TRUE(utilGetDataFromFileAndEncodeBase64(folder + "/nul", out));
    EXPECT_EQ(out, "XYYWI=");
}

TEST_F(EncodeFileTest, AMissingFileIsFatal) {
    ASSERT_EQ(::symlink((folder + "/nowhere").c_str(), (folder + "/dangling").c_str()), 0);
    const nimbal::test::LogLines log;
    for (const std::string name : {"missing", "dangling"}) {
        const std::string path = folder + "/" + name;
        EXPECT_FALSE(utilGetDataFromFileAndEncodeBase64(path, out)) << name;
        EXPECT_EQ(log.count("FATAL", "GetDataFromFile. File " + path + " does not exist."), 1U);
    }
    EXPECT_EQ(out, "XY");
}

TEST_F(EncodeFileTest, TextThatIsNotUtf8OrNoFileAtAllIsFatal) {
    struct Bad {
        const char* name;
        std::string content;
        const char* error;
    };
    const Bad bad[] = {
        {"stray", "ok\xff", "the file is not valid UTF-8 text"},
        {"overlong", "\xc0\xaf", "the file is not valid UTF-8 text"},
        {"surrogate", "\xed\xa0\x80", "the file is not valid UTF-8 text"},
        {"cut", "\xe2\x82", "the file is not valid UTF-8 text"},
        {"folder", "", "Is a directory"},
    };
    const nimbal::test::LogLines log;
    for (const Bad& b : bad) {
        const std::string path = folder + "/" + b.name;
        if (b.content.empty()) {
            nimbal::test::makeFolders(path);
        } else {
            writeFile(path, b.content);
        }
        EXPECT_FALSE(utilGetDataFromFileAndEncodeBase64(path, out)) << b.name;
        const std::string message =
            "GetDataFromFile. Get String error "s + b.error + ". From file " + path;
        EXPECT_EQ(log.count("FATAL", message), 1U) << message;
    }
    EXPECT_EQ(out, "XY");
}

} // namespace
