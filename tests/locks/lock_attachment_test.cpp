#include "forked_child.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/orv_binary_semaphore.h>
#include <NimbalBridge/zuda_binary_lock.h>

#include <gtest/gtest.h>
#include <ostream>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

using nimbal::test::ForkedChild;
using nimbal::test::semaphoreSetExists;
using nimbal::test::semaphoreValueOf;

constexpr int kProjectId = 0x3c;
constexpr int kCount = 0;

// The set both kinds of lock are keyed on, removed whatever a test left.
class LockAttachmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyFile = nimbal::test::freshFolder("lock-attachment") + "/key";
        nimbal::test::writeFile(keyFile, "");
    }
    void TearDown() override { nimbal::test::removeSemaphoreSet(keyFile, kProjectId); }

    bool setExists() const { return semaphoreSetExists(keyFile.c_str(), kProjectId); }
    int count() const { return semaphoreValueOf(keyFile.c_str(), kProjectId, kCount); }

    std::string keyFile;
};

TEST_F(LockAttachmentTest, AFinalizedBinaryLockRefusesEverythingAndMakesNoSet) {
    zuda::BinaryLock lock;
    ASSERT_TRUE(lock.create(keyFile, kProjectId));
    ASSERT_TRUE(lock.finalize());
    ASSERT_FALSE(setExists());
    EXPECT_FALSE(lock.wait());
    EXPECT_FALSE(lock.signal());
    EXPECT_FALSE(lock.release());
    EXPECT_EQ(lock.getReferenceCount(), -1);
    EXPECT_FALSE(setExists()) << "a detached lock attached itself again";
}

// A child that inherited an attached lock through fork never counted itself
// in; counting itself out would remove the set under its parent.
TEST_F(LockAttachmentTest, AForkedChildDoesNotCountItsParentsBinaryLockOut) {
    zuda::BinaryLock lock;
    ASSERT_TRUE(lock.create(keyFile, kProjectId));
    ForkedChild child([&lock](ForkedChild&) { return lock.finalize() ? 0 : 1; });
    EXPECT_EQ(child.finish(), 0);
    EXPECT_TRUE(setExists());
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(lock.wait());
    EXPECT_TRUE(lock.release());
    EXPECT_TRUE(lock.finalize());
    EXPECT_FALSE(setExists());
}

TEST_F(LockAttachmentTest, AForkedChildDoesNotCountItsParentsSemaphoreOut) {
    ORVBinarySemaphore semaphore;
    ASSERT_TRUE(semaphore.create(keyFile.c_str(), kProjectId));
    ForkedChild child([&semaphore](ForkedChild&) { return semaphore.finalize() ? 0 : 1; });
    EXPECT_EQ(child.finish(), 0);
    EXPECT_TRUE(setExists());
    EXPECT_EQ(count(), 1);
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(semaphore.finalize());
    EXPECT_FALSE(setExists());
}

// A creator killed between making the set and its first operation leaves a
// set that nobody ever initialises: the next user replaces it instead of
// waiting on it for every record.
TEST_F(LockAttachmentTest, ASetWhoseCreatorDiedHalfWayIsMadeAnew) {
    const key_t key = ::ftok(keyFile.c_str(), kProjectId);
    const int halfMade = ::semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(halfMade, 0);
    zuda::BinaryLock lock;
    ASSERT_TRUE(lock.create(keyFile, kProjectId));
    EXPECT_NE(::semget(key, 0, 0), halfMade) << "the half-made set was kept";
    EXPECT_EQ(lock.getReferenceCount(), 1);
    EXPECT_TRUE(lock.wait());
    EXPECT_TRUE(lock.release());
    EXPECT_TRUE(lock.finalize());
    EXPECT_FALSE(setExists());
}

// An unstamped set of another shape on our key is some other program's, not
// a half-made one of ours: it stays, and taking the lock fails.
struct ForeignSet {
    const char* name;
    int semaphores;
    int mode;
};

void PrintTo(const ForeignSet& c, std::ostream* out) {
    *out << c.name;
}

class ForeignSetTest : public LockAttachmentTest,
                       public ::testing::WithParamInterface<ForeignSet> {};

TEST_P(ForeignSetTest, AnUnstampedSetOfAnotherShapeIsLeftAlone) {
    const ForeignSet& c = GetParam();
    const key_t key = ::ftok(keyFile.c_str(), kProjectId);
    const int foreign = ::semget(key, c.semaphores, IPC_CREAT | IPC_EXCL | c.mode);
    ASSERT_GE(foreign, 0);
    zuda::BinaryLock lock;
    EXPECT_FALSE(lock.create(keyFile, kProjectId));
    EXPECT_EQ(::semget(key, 0, 0), foreign) << "another program's set was removed";
    EXPECT_EQ(::semctl(foreign, 0, GETVAL), 0) << "another program's set was changed";
}

INSTANTIATE_TEST_SUITE_P(Shapes, ForeignSetTest,
                         ::testing::Values(ForeignSet{"MoreSemaphores", 3, 0666},
                                           ForeignSet{"OwnerOnlyMode", 2, 0600},
                                           ForeignSet{"ReadOnlyMode", 2, 0444}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
