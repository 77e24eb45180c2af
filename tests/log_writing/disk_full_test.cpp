// A log on a small file system that fills up: records that do not fit
// leave no torn line and are reported once, a segmentation that does not
// fit leaves the log as it was and nothing beside it, and once space is
// freed the log goes on.
#include "log_test_support.h"
#include "support/files.h"
#include "support/test_environment.h"
#include "util_system/private_mounts.h"

#include <NimbalBridge/zuda_log_target_default.h>

#include "logging/writing/clock.h"
#include "platform/base/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace nimbal::test {
namespace {

// The segmentation test builds a log half a mebibyte above this size, so that the size check at
// registration already has something to segment.
constexpr std::size_t kThreshold = zuda::LogTargetDefault::kSegmentThreshold;

// The names come back sorted, because readdir gives no fixed order and the tests compare whole
// lists. A folder that cannot be opened gives an empty list.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (dir != nullptr) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            ::closedir(dir);
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned long long freeBytes(const std::string& folder) {
    struct statvfs fs {};
    return ::statvfs(folder.c_str(), &fs) == 0
               ? static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize
               : 0;
}

// Whether the text is made of whole lines of the target's format only.
bool wholeLinesOnly(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        // A last line without its newline counts as torn, and so does a line that does not split
        // into exactly ten fields. Empty text passes.
        if (end == std::string::npos || fieldsOf(text.substr(at, end - at)).size() != 10) {
            return false;
        }
        at = end + 1;
    }
    return true;
}

// Standard error of this test process goes into a file while it lives.
class StandardErrorCapture {
public:
    // Flushing first sends text already buffered to the old target. The file then takes over
    // descriptor 2 itself, so direct writes are caught as well as stdio; `into` may close at the
    // end because descriptor 2 keeps the file open.
    explicit StandardErrorCapture(const std::string& file) : path(file) {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        const platform::UniqueFd into(
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ::dup2(into.get(), STDERR_FILENO);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    ~StandardErrorCapture() {
        // Buffered text must be flushed while descriptor 2 still leads to the file, or it would
        // come out on the restored standard error.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    std::string text() const {
        std::fflush(stderr);
        return readFile(path);
    }

private:
    std::string path;
    int saved = -1;
};

class DiskFullTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!runningAsRoot()) {
            GTEST_SKIP() << "mounting a small file system needs root";
        }
        NIMBAL_REQUIRE_PRIVATE_MOUNTS();
        const std::string base = freshFolder("disk-full");
        folder = base + "/fs";
        makeFolders(folder);
        if (::mount("nimbal-test", folder.c_str(), "tmpfs", 0, "size=24m") != 0) {
            GTEST_SKIP() << "the system refused the mount: " << std::strerror(errno);
        }
        // TearDown also runs after a skip, so it unmounts only when this is set.
        mounted = true;
        log = folder + "/Tamis.log";
        filler = folder + "/filler";
        // The capture file lies beside the mount, not on it, so the report about a full disk can
        // still be stored.
        errors = std::make_unique<StandardErrorCapture>(base + "/stderr");
    }
    void TearDown() override {
        // Standard error is restored first, so that whatever is printed from here on is seen
        // again.
        errors.reset();
        zuda::detail::test_seam::shiftClock(-shifted);
        if (mounted) {
            ::umount2(folder.c_str(), MNT_DETACH);
        }
    }

    // Takes every byte left on the file system, then gives `leave` back.
    void fillDisk(off_t leave = 0) const {
        const platform::UniqueFd fill(
            ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fill.valid());
        const std::string block(1 << 20, 'f');
        // The block halves from 1 MiB down to a single byte. Each size is written until a write
        // fails or comes up short, so the smaller sizes fill the gap that the larger ones could
        // not.
        for (std::size_t size = block.size(); size > 0; size /= 2) {
            while (::write(fill.get(), block.data(), size) == static_cast<ssize_t>(size)) {
            }
        }
        struct stat st {};
        ASSERT_EQ(::fstat(fill.get(), &st), 0);
        // Cutting the end off the filler frees the space again; a `leave` larger than the filler
        // empties it instead of giving a negative length.
        ASSERT_EQ(::ftruncate(fill.get(), std::max<off_t>(0, st.st_size - leave)), 0);
    }

    // The shifts are added up so that TearDown can take back the whole amount and later tests see
    // the usual clock.
    void nextSecond() {
        zuda::detail::test_seam::shiftClock(1);
        ++shifted;
    }

    std::string folder;
    std::string log;
    std::string filler;
    std::unique_ptr<StandardErrorCapture> errors;
    bool mounted = false;
    std::int64_t shifted = 0;
};

TEST_F(DiskFullTest, RecordsThatDoNotFitLeaveNoTornLineAndAreReportedOnce) {
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    target.log(zuda::LEVEL_INFO, "before");
    // A tmpfs hands out whole pages, so the page that holds "before" may still take some records.
    // The test therefore accepts any number of lines below 1000.
    fillDisk();
    constexpr int kRecords = 1000;
    for (int i = 1; i <= kRecords; ++i) {
        target.log(zuda::LEVEL_INFO, ("full " + std::to_string(i)).c_str());
    }
    const std::string during = readFile(log);
    EXPECT_TRUE(wholeLinesOnly(during))
        << "torn line at the end: " << during.substr(during.rfind('\n', during.size() - 2));
    const std::vector<std::string> written = messagesIn(log);
    ASSERT_FALSE(written.empty());
    ASSERT_LT(written.size(), static_cast<std::size_t>(kRecords));
    // Index 0 is "before", which makes "full 1" the line at index 1.
    for (std::size_t i = 1; i < written.size(); ++i) {
        EXPECT_EQ(written[i], "full " + std::to_string(i)) << "records land in order, once";
    }
    // The whole captured text is compared, so a second report for a later failed record would fail
    // the test.
    EXPECT_EQ(errors->text(),
              "nimbal: log: cannot write " + log + ": " + std::strerror(ENOSPC) + "\n");

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    target.log(zuda::LEVEL_INFO, "after");
    EXPECT_TRUE(wholeLinesOnly(readFile(log)));
    EXPECT_EQ(messagesIn(log).back(), "after");
    // Exactly one more line than before: the records that were refused are not written late.
    EXPECT_EQ(messagesIn(log).size(), written.size() + 1);
}

TEST_F(DiskFullTest, SegmentationThatDoesNotFitLeavesTheLogAndNothingBesideIt) {
    std::string content;
    for (int i = 0; content.size() < kThreshold + 512 * 1024; ++i) {
        content += "07/04/11 09:05:00:042 | [INFO] | 1 | RXL | d | c |  |  | 1 | line " +
                   std::to_string(i) + "\n";
    }
    writeFile(log, content);
    // This leaves about 3 MiB, so that a copy can begin before the space runs out.
    fillDisk(3 << 20);
    const unsigned long long free = freeBytes(folder);
    // Byte order puts the capital T before the small f, as entriesOf returns them.
    const std::vector<std::string> entries{"Tamis.log", "filler"};

    // Registration checks the size, and every later check tries again.
    RegisteredTarget target(folder);
    ASSERT_TRUE(target.registered());
    // The checks come before the call, so the first round looks at the attempt made by
    // registration. With the three calls here that makes four attempts, and the last is checked
    // after the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(entriesOf(folder), entries) << "after attempt " << attempt;
        EXPECT_EQ(freeBytes(folder), free) << "after attempt " << attempt;
        // Compared inside EXPECT_TRUE, so that a failure prints a size and not megabytes of log.
        EXPECT_TRUE(readFile(log) == content)
            << "the log holds " << readFile(log).size() << " bytes";
        nextSecond();
        EXPECT_TRUE(target->SegmentLogFile()) << "a failed copy waits for the next check";
    }
    EXPECT_EQ(entriesOf(folder), entries);
    EXPECT_EQ(freeBytes(folder), free);

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    // This record still lands in the oversized log, which is why it is the last message of the
    // segment below.
    target.log(zuda::LEVEL_INFO, "freed");
    nextSecond();
    ASSERT_TRUE(target->SegmentLogFile());
    EXPECT_EQ(readFile(log).size(), 0U);
    const std::vector<std::string> after = entriesOf(folder);
    ASSERT_EQ(after.size(), 2U);
    // With the filler gone, the two entries are the log and its segment, so the segment is
    // whichever is not the log.
    const std::string segment = folder + "/" + (after[0] == "Tamis.log" ? after[1] : after[0]);
    EXPECT_TRUE(readFile(segment).compare(0, content.size(), content) == 0);
    EXPECT_EQ(messagesIn(segment).back(), "freed");
    target.log(zuda::LEVEL_INFO, "resumed");
    EXPECT_EQ(messagesIn(log), std::vector<std::string>{"resumed"});
    EXPECT_EQ(errors->text(), "") << "the records all fit";
}

} // namespace
} // namespace nimbal::test
