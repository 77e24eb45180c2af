/*
 * Tests the functions that carry Base64 between text and files: decoding into a named file,
 * decoding into a file in a folder made on demand, and encoding the content of a file. Beyond the
 * results, the tests hold the functions to what they leave behind on failure: old files, output
 * strings and paths stay as they were, and the log gets exactly the expected lines. Calls that
 * might block or exhaust memory run in a forked child with a deadline, and the parent judges them
 * by exit code and log.
 */
#include "log_lines.h"

#include "support/files.h"
#include "support/processes.h"
#include "support/test_environment.h"

#include <NimbalBridge/util_base64.h>

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using nimbal::test::exists;
using nimbal::test::freshFolder;
using nimbal::test::readFile;
using nimbal::test::writeFile;

// A random UUID in upper case: the third group starts with the version digit 4, and the fourth
// with 8, 9, A or B for the variant.
const std::regex kUuidName("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

TEST(DecodeToFile, WritesTheDecodedBytesWhole) {
    const std::string folder = freshFolder("decode");
    // The length 0 is accepted here, although utilDecodeBase64Data refuses it.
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
    // Null text is reported with the same line as bad text, which is why the count below is 2.
    EXPECT_FALSE(utilDecodeBase64AndCreateFileWithData(nullptr, 1, folder + "/new"));
    EXPECT_EQ(readFile(folder + "/old"), "old");
    EXPECT_FALSE(exists(folder + "/new"));
    EXPECT_EQ(log.count("INFO", "Failed to decode from base 64."), 2U);
}

TEST(DecodeToFile, AFailedWriteIsOnlyTheResult) {
    const std::string folder = freshFolder("decode");
    const nimbal::test::LogLines log;
    // The parent folder does not exist and is not created, so the write fails; the caller learns
    // of it from the result alone, as no log line is added.
    EXPECT_FALSE(utilDecodeBase64AndCreateFileWithData("YWJj", 1, folder + "/missing/a"));
    EXPECT_TRUE(log.added().empty());
}

class TempFileTest : public ::testing::Test {
protected:
    std::string outPath = "unchanged";
};

TEST_F(TempFileTest, NamesTheFileByAUuidWithoutAName) {
    // None of the three nested folders exists yet in the first round; in the second they do, and
    // the call must succeed all the same.
    std::string folder = freshFolder("temp") + "/made/on/demand";
    for (const char* noName : {static_cast<const char*>(nullptr), ""}) {
        outPath = "unchanged";
        ASSERT_TRUE(utilCreateTempFileAtFolderWithBase64Data("YWJj", 4, folder, noName, outPath));
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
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

    // The separator is added even after a trailing slash, so the returned path has two. The folder
    // string itself must come back unchanged.
    std::string slashed = folder + "/";
    ASSERT_TRUE(utilCreateTempFileAtFolderWithBase64Data("YQ==", 4, slashed, "x", outPath));
    EXPECT_EQ(outPath, folder + "//x");
    EXPECT_EQ(readFile(folder + "/x"), "a");
    EXPECT_EQ(slashed, folder + "/");
}

TEST_F(TempFileTest, FailuresLeaveTheOutputPathAlone) {
    const std::string base = freshFolder("temp");
    writeFile(base + "/file", "x");
    // A regular file stands where a parent folder is needed, so the folder cannot be made.
    std::string underAFile = base + "/file/sub";
    EXPECT_FALSE(utilCreateTempFileAtFolderWithBase64Data("YWJj", 4, underAFile, "a", outPath));

    std::string folder = base + "/bad";
    EXPECT_FALSE(utilCreateTempFileAtFolderWithBase64Data("YQ=x", 4, folder, "a", outPath));
    EXPECT_TRUE(exists(folder)) << "the folder is made before the text is decoded";
    EXPECT_FALSE(exists(folder + "/a"));

    // Null text is refused before the folder is made, while bad text is noticed only afterwards.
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

    // Characters of two, three and four bytes, nine bytes in all, which give twelve Base64
    // characters without padding.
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
    // The s suffix keeps all five bytes in the file; only the two before the NUL are encoded,
    // after the XY already held.
    writeFile(folder + "/nul", "ab\0cd"s);
    ASSERT_TRUE(utilGetDataFromFileAndEncodeBase64(folder + "/nul", out));
    EXPECT_EQ(out, "XYYWI=");
}

TEST_F(EncodeFileTest, AMissingFileIsFatal) {
    // The link itself exists but its target does not, and that must count as a missing file.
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
    // The overlong entry spells a slash in two bytes, the surrogate entry encodes U+D800, and the
    // cut entry lacks the last of its three bytes. UTF-8 forbids all of them.
    const Bad bad[] = {
        {"stray", "ok\xff", "the file is not valid UTF-8 text"},
        {"overlong", "\xc0\xaf", "the file is not valid UTF-8 text"},
        {"surrogate", "\xed\xa0\x80", "the file is not valid UTF-8 text"},
        {"cut", "\xe2\x82", "the file is not valid UTF-8 text"},
        {"folder", "", "not a regular file"},
    };
    const nimbal::test::LogLines log;
    for (const Bad& b : bad) {
        const std::string path = folder + "/" + b.name;
        // Empty content marks the entry that is to be a folder instead of a file.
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

// How a child of the tests below ends when its call returned.
enum CallEnd : int { kReturnedFalse = 40, kReturnedTrue = 41, kNoSetUp = 42 };

// Runs `call` in a child process that gets `seconds` to end, so that a call
// that blocks fails the test instead of hanging it. The child's log lines go
// to the same Tamis.log.
int runBounded(const std::function<bool()>& call, int seconds) {
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    // The child leaves through _exit, so it runs no exit handlers or destructors copied from the
    // test process. What the call writes to memory stays in the child; only the exit code and the
    // log reach the parent.
    if (child == 0) {
        ::_exit(call() ? kReturnedTrue : kReturnedFalse);
    }
    return nimbal::test::waitForChild(child, seconds);
}

// A FIFO with no writer would block the read for ever, and a device may
// never end: neither is read.
TEST_F(EncodeFileTest, OnlyARegularFileIsRead) {
    const std::string fifo = folder + "/fifo";
    // Opening or reading this without a writer can block, hence the child and its ten seconds.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const nimbal::test::LogLines log;
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        EXPECT_EQ(runBounded([&] { return utilGetDataFromFileAndEncodeBase64(path, out); }, 10),
                  kReturnedFalse)
            << path << " (-1: no return within the deadline)";
        EXPECT_EQ(
            log.count("FATAL",
                      "GetDataFromFile. Get String error not a regular file. From file " + path),
            1U)
            << path;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// In the child only: leaves the process `spare` bytes of address space more
// than it maps now.
bool limitAddressSpace(rlim_t spare) {
    // The first field of statm is the total mapped size in pages. With 4096-byte pages, a value of
    // 5000 means 20,480,000 bytes.
    const std::string statm = readFile("/proc/self/statm");
    const rlim_t mapped = std::stoull(statm.substr(0, statm.find(' '))) *
                          static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    // The limit covers everything the process has mapped, so the spare bytes are added to the
    // present size. Set in the test process itself, it would starve the tests that follow.
    const rlimit limit{mapped + spare, mapped + spare};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// A file larger than the memory the process may have: the read runs out of
// memory, and that is reported like any other failed read.
TEST_F(EncodeFileTest, RunningOutOfMemoryIsFatal) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizer's allocator does not throw at the address-space limit";
    }
    const std::string big = folder + "/big";
    // truncate does not create files, so an empty one must exist first. The grown part takes no
    // disk space and reads as zeros.
    writeFile(big, "");
    ASSERT_EQ(::truncate(big.c_str(), off_t{1} << 30), 0) << "a sparse file of 1 GiB";
    const nimbal::test::LogLines log;
    const int end = runBounded(
        [&] {
            // With 256 MiB to spare, the 1 GiB content cannot fit. If the limit cannot be set, the
            // child ends with 42 instead of 40, so a failed set-up is not mistaken for the
            // expected refusal.
            if (!limitAddressSpace(rlim_t{256} << 20)) {
                ::_exit(kNoSetUp);
            }
            return utilGetDataFromFileAndEncodeBase64(big, out);
        },
        60);
    // The child must return false in the ordinary way; an exception that escaped the call would
    // end it without this code.
    EXPECT_EQ(end, kReturnedFalse);
    EXPECT_EQ(
        log.count("FATAL", "GetDataFromFile. Get String error out of memory. From file " + big),
        1U);
}

} // namespace
