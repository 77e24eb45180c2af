/*
 * Runs the same two tests against both binary locks while a second local user overwrites the
 * semaphore value behind them. LogLock hides the differing call names, and the test parameter is
 * the function that builds one. The fixture creates the user, the key file and the lock in that
 * order, and the tests change the token through setToken, then read it back through token. One
 * test needs a live holder in a forked child, the other needs none at all.
 */
#include "foreign_sets.h"
#include "forked_child.h"
#include "support/files.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"

#include <NimbalBridge/orv_binary_semaphore.h>
#include <NimbalBridge/zuda_binary_lock.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using nimbal::test::ForkedChild;
using nimbal::test::semaphoreValueOf;
using nimbal::test::TestAccounts;

// Goes with the key file's path to name the set, so create, setToken, token and the removal in
// TearDown must all use this same number, or they would address different sets.
constexpr int kProjectId = 0x3f1;
// The index of the rewritten semaphore within the set, not a value. The token reads 0 while the
// lock is taken.
constexpr int kToken = 1;

// The two binary locks of the log, seen through the same few calls.
struct LogLock {
    std::function<bool(const std::string& keyFile)> create;
    std::function<bool()> takeAtOnce;
    std::function<bool()> takeWaiting;
    // Gives 0 when the lock was taken and an errno code otherwise, which lets the tests tell
    // ERANGE (token too high) from EOWNERDEAD (token gone without a holder).
    std::function<int(std::chrono::milliseconds)> takeWithin;
    std::function<bool()> release;
    std::function<bool()> finalize;
};

// The six closures share one lock object through the shared_ptr, which also keeps them copyable as
// std::function demands. Here signal() serves as the take that does not wait.
std::unique_ptr<LogLock> binaryLock() {
    auto lock = std::make_shared<zuda::BinaryLock>();
    return std::make_unique<LogLock>(
        LogLock{[lock](const std::string& keyFile) { return lock->create(keyFile, kProjectId); },
                [lock] { return lock->signal(); }, [lock] { return lock->wait(); },
                [lock](std::chrono::milliseconds limit) { return lock->waitWithin(limit); },
                [lock] { return lock->release(); }, [lock] { return lock->finalize(); }});
}

std::unique_ptr<LogLock> orvSemaphore() {
    auto lock = std::make_shared<ORVBinarySemaphore>();
    return std::make_unique<LogLock>(LogLock{
        [lock](const std::string& keyFile) { return lock->create(keyFile.c_str(), kProjectId); },
        [lock] { return lock->signal(); }, [lock] { return lock->tryWait(); },
        [lock](std::chrono::milliseconds limit) { return lock->tryWaitWithin(limit); },
        [lock] { return lock->release(); }, [lock] { return lock->finalize(); }});
}

using LockMaker = std::unique_ptr<LogLock> (*)();

// Another user rewrites the token of a set that is in use: the log's locks
// are open to every local user.
class RewrittenTokenTest : public ::testing::TestWithParam<LockMaker> {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        const std::string name = TestAccounts::name("t");
        ASSERT_TRUE(accounts_.addUser(name));
        other_ = TestAccounts::userId(name);
        keyFile_ = nimbal::test::freshFolder("rewritten-token") + "/Tamis.log";
        nimbal::test::writeFile(keyFile_, "");
        lock_ = GetParam()();
        ASSERT_TRUE(lock_->create(keyFile_));
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp stopped early, so the lock may not have been
        // made yet.
        if (lock_) {
            lock_->finalize();
        }
        nimbal::test::removeSemaphoreSet(keyFile_, kProjectId);
    }

    bool setToken(int value) const {
        return nimbal::test::setValueAs(other_, keyFile_.c_str(), kProjectId, kToken, value);
    }
    int token() const { return semaphoreValueOf(keyFile_.c_str(), kProjectId, kToken); }

    TestAccounts accounts_;
    int other_ = -1;
    std::string keyFile_;
    std::unique_ptr<LogLock> lock_;
};

// A token raised to 3 while another process holds the lock would let the
// next three takers in beside it.
TEST_P(RewrittenTokenTest, ATokenRaisedWhileHeldAdmitsNoSecondHolder) {
    // A local copy lets the child's closure capture the string alone instead of the fixture.
    const std::string keyFile = keyFile_;
    ForkedChild holder([keyFile](ForkedChild& self) {
        const std::unique_ptr<LogLock> lock = GetParam()();
        if (!lock->create(keyFile) || !lock->takeWaiting()) {
            return 1;
        }
        // The parent may raise the token only after this point. Done earlier, the child itself
        // would meet the value 3 and be refused.
        self.tellParent();
        self.waitForParent();
        return 0;
    });
    ASSERT_TRUE(holder.waitForChild());
    ASSERT_TRUE(setToken(3));

    EXPECT_FALSE(lock_->takeAtOnce());
    EXPECT_FALSE(lock_->takeWaiting()) << "a blocking take shared the lock or came back";
    EXPECT_EQ(lock_->takeWithin(200ms), ERANGE);
    // Still 3 means that none of the refused takes changed the value; one that slipped in would
    // have left 2.
    EXPECT_EQ(token(), 3);
    holder.tellChild();
    EXPECT_EQ(holder.finish(), 0);
}

// A token zeroed by a process that then left: the first bounded take waits
// its time out and finds the fault; later takes say so at once, until the
// set is sound again.
TEST_P(RewrittenTokenTest, ATokenZeroedAndLeftCostsOneWaitUntilItIsMended) {
    ASSERT_TRUE(setToken(0));
    EXPECT_EQ(lock_->takeWithin(200ms), EOWNERDEAD);

    const auto start = std::chrono::steady_clock::now();
    // The limit is far above the 15 s checked below, so a take that waited again would run for 30
    // s and fail, while a slow machine still has room to pass.
    EXPECT_EQ(lock_->takeWithin(30s), EOWNERDEAD);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, 15s) << "the second take waited again, "
                           << std::chrono::duration_cast<std::chrono::seconds>(waited).count()
                           << " s";

    // Back at 1 the set is usable by the same lock object, without a new create: the take brings
    // it to 0 and the release is accepted.
    ASSERT_TRUE(setToken(1));
    EXPECT_EQ(lock_->takeWithin(200ms), 0);
    EXPECT_EQ(token(), 0);
    EXPECT_TRUE(lock_->release());
}

INSTANTIATE_TEST_SUITE_P(LogLocks, RewrittenTokenTest,
                         ::testing::Values(&binaryLock, &orvSemaphore),
                         [](const ::testing::TestParamInfo<LockMaker>& param) {
                             return param.param == &binaryLock ? std::string("LogFileLock")
                                                               : std::string("FileOperationFlag");
                         });

} // namespace
