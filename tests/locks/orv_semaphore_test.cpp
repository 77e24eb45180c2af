/*
 * Checks ORVBinarySemaphore and the two logging flags against the kernel's System V sets. Tests
 * attach objects with create, take the lock with tryWait or signal, give it back with release and
 * detach with finalize, then read semaphores 0 and 1 of the set by key to see what happened. Where
 * a second process is needed, a ForkedChild takes the lock, reports through its pipe and holds on
 * until the parent has looked. A child's failures reach the parent as its exit status, since the
 * gtest checks run in the parent.
 */
#include "forked_child.h"
#include "support/files.h"
#include "support/test_environment.h"

#include <NimbalBridge/orv_binary_semaphore.h>
#include <NimbalBridge/orv_logging_flags.h>

#include "platform/users/user_ids.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using nimbal::test::ForkedChild;
using nimbal::test::semaphoreSetExists;
using nimbal::test::semaphoreValueOf;

constexpr int kProjectId = 0x2a;
// Semaphore 0 counts the attached objects; semaphore 1 is the token, 1 while the lock is free and
// 0 while it is taken.
constexpr int kAttachments = 0;
constexpr int kToken = 1;
constexpr int kFileFlagId = 0x7fffff9b;
constexpr int kReservedId = 57445459;

class OrvSemaphoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        keyFolder = nimbal::test::freshFolder("orv-semaphore");
        // Semaphore sets outlive the processes that made them, so one left by an aborted run could
        // distort the counts here.
        for (const int id : usedIds) {
            nimbal::test::removeSemaphoreSet(keyFolder, id);
        }
    }
    void TearDown() override {
        for (const int id : usedIds) {
            nimbal::test::removeSemaphoreSet(keyFolder, id);
        }
    }

    int value(int projectId, int index) const {
        return semaphoreValueOf(keyFolder.c_str(), projectId, index);
    }

    std::string keyFolder;
    // A test on other keys assigns its own list in its body, after SetUp, so TearDown is what
    // clears those keys.
    std::vector<int> usedIds{kProjectId};
};

// Child body that takes the lock, reports, and lets go when told. Exits with 1 when the lock could
// not be taken and 2 when release or finalize failed; finalize stands first in the condition so
// that it runs even after a failed release.
int holdUntilTold(ForkedChild& self, const std::string& folder, int projectId) {
    ORVBinarySemaphore semaphore;
    if (!semaphore.create(folder.c_str(), projectId) || !semaphore.tryWait()) {
        return 1;
    }
    self.tellParent();
    self.waitForParent();
    const bool released = semaphore.release();
    return semaphore.finalize() && released ? 0 : 2;
}

TEST_F(OrvSemaphoreTest, AttachmentsAreCountedAndTheLastFinalizeRemovesTheSet) {
    ORVBinarySemaphore first;
    ORVBinarySemaphore second;
    EXPECT_EQ(first.getCount(), -1) << "a detached object has no set to read";
    ASSERT_TRUE(first.create(keyFolder.c_str(), kProjectId));
    EXPECT_EQ(first.getCount(), 1) << "a new lock starts free";
    EXPECT_EQ(value(kProjectId, kAttachments), 1);
    ASSERT_TRUE(first.create(keyFolder.c_str(), kProjectId));
    EXPECT_EQ(value(kProjectId, kAttachments), 1) << "create twice attaches once";
    ASSERT_TRUE(second.create(keyFolder.c_str(), kProjectId));
    EXPECT_EQ(value(kProjectId, kAttachments), 2);

    EXPECT_TRUE(first.finalize());
    EXPECT_EQ(value(kProjectId, kAttachments), 1);
    EXPECT_TRUE(second.finalize());
    EXPECT_FALSE(semaphoreSetExists(keyFolder.c_str(), kProjectId));
    EXPECT_TRUE(second.finalize()) << "finalize on a detached object";
    EXPECT_FALSE(second.tryWait());
    EXPECT_FALSE(second.signal());
}

TEST_F(OrvSemaphoreTest, SignalTakesOnlyAFreeLockAndReleaseNeedsAHolder) {
    ORVBinarySemaphore holder;
    ORVBinarySemaphore other;
    ASSERT_TRUE(holder.create(keyFolder.c_str(), kProjectId));
    ASSERT_TRUE(other.create(keyFolder.c_str(), kProjectId));
    EXPECT_TRUE(other.release()) << "release without holding changes nothing";
    EXPECT_EQ(holder.getCount(), 1);
    EXPECT_TRUE(holder.signal());
    EXPECT_EQ(holder.getCount(), 0);
    EXPECT_FALSE(other.signal());
    EXPECT_TRUE(other.release());
    EXPECT_EQ(holder.getCount(), 0) << "a non-holder's release must not free the lock";
    EXPECT_TRUE(holder.release());
    EXPECT_EQ(holder.getCount(), 1);
    EXPECT_TRUE(other.signal());
    EXPECT_TRUE(other.release());
    EXPECT_TRUE(holder.finalize());
    EXPECT_TRUE(other.finalize());
}

TEST_F(OrvSemaphoreTest, SignalFailsAtOnceWhileAnotherProcessHolds) {
    ORVBinarySemaphore semaphore;
    ASSERT_TRUE(semaphore.create(keyFolder.c_str(), kProjectId));
    ForkedChild child(
        [this](ForkedChild& self) { return holdUntilTold(self, keyFolder, kProjectId); });
    ASSERT_TRUE(child.waitForChild());
    EXPECT_FALSE(semaphore.signal());
    child.tellChild();
    EXPECT_EQ(child.finish(), 0);
    EXPECT_TRUE(semaphore.signal());
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(semaphore.finalize());
}

// tryWait blocks while another process holds the lock and returns once the
// holder lets go, whether by release or by dying.
class OrvSemaphoreHolderEnds : public OrvSemaphoreTest,
                               public ::testing::WithParamInterface<bool> {};

TEST_P(OrvSemaphoreHolderEnds, TryWaitReturnsOnceTheHolderLetsGo) {
    const bool killed = GetParam();
    ORVBinarySemaphore semaphore;
    ASSERT_TRUE(semaphore.create(keyFolder.c_str(), kProjectId));
    ForkedChild child(
        [this](ForkedChild& self) { return holdUntilTold(self, keyFolder, kProjectId); });
    ASSERT_TRUE(child.waitForChild());

    // Atomic because this thread reads it while the waiter runs; `taken` can be plain since it is
    // read only after the join.
    std::atomic<bool> returned{false};
    bool taken = false;
    std::thread waiter([&] {
        taken = semaphore.tryWait();
        returned = true;
    });
    // A waiter that starts late still leaves `returned` false, so a slow machine cannot fail this
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(returned) << "tryWait must block while the holder lives";
    // A killed child runs neither release nor finalize, so its token and attachment have to come
    // back without its help.
    if (killed) {
        child.killHard();
    } else {
        child.tellChild();
    }
    waiter.join();
    EXPECT_TRUE(taken);
    // A killed child reports 128 + 9 = 137. Once finish has reaped it, its attachment must be gone
    // and only this process's is left.
    EXPECT_EQ(child.finish(), killed ? 128 + SIGKILL : 0);
    EXPECT_EQ(value(kProjectId, kAttachments), 1) << "a dead process's attachment is undone";
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(semaphore.finalize());
    EXPECT_FALSE(semaphoreSetExists(keyFolder.c_str(), kProjectId));
}

std::string holderEnd(const ::testing::TestParamInfo<bool>& ending) {
    return ending.param ? "Killed" : "Released";
}

INSTANTIATE_TEST_SUITE_P(ReleasedOrKilled, OrvSemaphoreHolderEnds, ::testing::Bool(), holderEnd);

TEST_F(OrvSemaphoreTest, ProcessesRacingToCreateOneKeyMakeTheLockFreeOnce) {
    // A set initialised by both racers would hold a token of 2 and let two
    // holders in at once.
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_FALSE(semaphoreSetExists(keyFolder.c_str(), kProjectId)) << "round " << round;
        const auto racer = [this](ForkedChild& self) {
            // Both racers block here until both forks exist, so their creates run as close
            // together as the two tellChild calls allow.
            self.waitForParent();
            ORVBinarySemaphore semaphore;
            if (!semaphore.create(keyFolder.c_str(), kProjectId)) {
                return 1;
            }
            // Staying attached until told keeps the set alive while the parent reads it: 2
            // attachments and a token of 1.
            self.tellParent();
            self.waitForParent();
            semaphore.finalize();
            return 0;
        };
        ForkedChild a(racer);
        ForkedChild b(racer);
        a.tellChild();
        b.tellChild();
        ASSERT_TRUE(a.waitForChild()) << "round " << round;
        ASSERT_TRUE(b.waitForChild()) << "round " << round;
        EXPECT_EQ(value(kProjectId, kAttachments), 2) << "round " << round;
        EXPECT_EQ(value(kProjectId, kToken), 1) << "round " << round;
        // b is told only after a has exited, so b's finalize is the last one and has to remove the
        // set, as the next round's first check requires.
        a.tellChild();
        EXPECT_EQ(a.finish(), 0);
        b.tellChild();
        EXPECT_EQ(b.finish(), 0);
        // EXPECT failures do not leave the loop, so stop here rather than repeat one for up to 200
        // rounds.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

TEST_F(OrvSemaphoreTest, OperationsOnASetRemovedUnderneathAttachAgain) {
    // Another process's last finalize may remove the set just after we
    // attached to it; the process log's flag must not then refuse every
    // later write of this process.
    ORVBinarySemaphore semaphore;
    ASSERT_TRUE(semaphore.create(keyFolder.c_str(), kProjectId));
    nimbal::test::removeSemaphoreSet(keyFolder, kProjectId);
    // The set is gone, so tryWait has to make a new one: its token goes from 1 to 0 and this
    // object counts as its one attachment.
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_EQ(value(kProjectId, kToken), 0);
    EXPECT_EQ(value(kProjectId, kAttachments), 1);
    EXPECT_TRUE(semaphore.release());
    nimbal::test::removeSemaphoreSet(keyFolder, kProjectId);
    EXPECT_TRUE(semaphore.signal());
    EXPECT_TRUE(semaphore.release());
    EXPECT_EQ(value(kProjectId, kToken), 1);
    EXPECT_TRUE(semaphore.finalize());
    EXPECT_FALSE(semaphoreSetExists(keyFolder.c_str(), kProjectId));
    EXPECT_FALSE(semaphore.tryWait()) << "a finalized object stays detached";
    EXPECT_FALSE(semaphoreSetExists(keyFolder.c_str(), kProjectId));
}

TEST_F(OrvSemaphoreTest, ProjectIdsThatAgreeInTheLowByteShareOneLock) {
    // ftok uses only the low 8 bits of the project id: 0x7fffff9b gives 0x9b, so `full` and
    // `lowByte` meet in one set, while 0x9c is another. Two list entries therefore cover all three
    // objects.
    usedIds = {kFileFlagId, 0x9c};
    ORVBinarySemaphore full;
    ORVBinarySemaphore lowByte;
    ORVBinarySemaphore neighbour;
    ASSERT_TRUE(full.create(keyFolder.c_str(), kFileFlagId));
    ASSERT_TRUE(lowByte.create(keyFolder.c_str(), 0x9b));
    ASSERT_TRUE(neighbour.create(keyFolder.c_str(), 0x9c));
    EXPECT_EQ(value(kFileFlagId, kAttachments), 2);
    ASSERT_TRUE(full.signal());
    EXPECT_EQ(lowByte.getCount(), 0);
    EXPECT_FALSE(lowByte.signal());
    EXPECT_EQ(neighbour.getCount(), 1);
    EXPECT_TRUE(full.release());
    for (ORVBinarySemaphore* s : {&full, &lowByte, &neighbour}) {
        EXPECT_TRUE(s->finalize());
    }
}

// The flags are keyed on the console user's home folder: the suite's HOME,
// since the pretended console user is the test process itself.
class LoggingFlagTest : public ::testing::Test {
protected:
    void SetUp() override { home = nimbal::test::sandbox().home; }
    std::string home;
};

TEST_F(LoggingFlagTest, FileOperationFlagLocksTheHomeFolderKeyOfItsProjectId) {
    ORVLoggingFileOperationFlag flag;
    ASSERT_TRUE(flag.createFlag());
    ORVBinarySemaphore sameKey;
    // An ordinary semaphore on the low byte of the flag's id lands on the flag's set, so its count
    // shows the flag being taken and given back.
    ASSERT_TRUE(sameKey.create(home.c_str(), 0x9b));
    ASSERT_TRUE(flag.startFileOperation());
    EXPECT_EQ(sameKey.getCount(), 0);
    EXPECT_TRUE(flag.endFileOperation());
    EXPECT_EQ(sameKey.getCount(), 1);
    EXPECT_TRUE(sameKey.finalize());
    EXPECT_TRUE(flag.finalizeFlag());
    EXPECT_FALSE(semaphoreSetExists(home.c_str(), kFileFlagId));
}

TEST_F(LoggingFlagTest, FlagMadeByRootIsSharedWithTheUsersProcesses) {
    NIMBAL_REQUIRE_ROOT();
    const auto nobody = nimbal::platform::userIdOfName("nobody");
    ASSERT_TRUE(nobody.has_value());
    ORVLoggingFileOperationFlag rootFlag;
    ASSERT_TRUE(rootFlag.createFlag());
    ForkedChild user([&](ForkedChild& self) {
        // setgid comes first because it would be refused once setuid has given up root.
        if (::setgid(65534) != 0 || ::setuid(*nobody) != 0) {
            return 10;
        }
        // The console user has to match the child's new uid for the flag to stay keyed on the
        // suite's HOME; the call changes the child's copy alone.
        nimbal::platform::test_seam::pretendConsoleUser(*nobody);
        ORVLoggingFileOperationFlag flag;
        if (!flag.createFlag() || !flag.startFileOperation()) {
            return 1;
        }
        self.tellParent();
        self.waitForParent();
        const bool ended = flag.endFileOperation();
        return flag.finalizeFlag() && ended ? 0 : 2;
    });
    ASSERT_TRUE(user.waitForChild());
    ORVBinarySemaphore probe;
    ASSERT_TRUE(probe.create(home.c_str(), kFileFlagId));
    EXPECT_FALSE(probe.signal()) << "the user's process holds the flag root writes under";
    user.tellChild();
    EXPECT_EQ(user.finish(), 0);
    EXPECT_TRUE(rootFlag.startFileOperation());
    EXPECT_TRUE(rootFlag.endFileOperation());
    EXPECT_TRUE(probe.finalize());
    EXPECT_TRUE(rootFlag.finalizeFlag());
    EXPECT_FALSE(semaphoreSetExists(home.c_str(), kFileFlagId));
}

// A child whose buffer flag is taken until the parent lets it go.
int holdBufferFlag(ForkedChild& self) {
    ORVLoggingBufferOperationFlag flag;
    if (!flag.createFlag() || !flag.startBufferOperation()) {
        return 1;
    }
    self.tellParent();
    self.waitForParent();
    const bool ended = flag.endBufferOperation();
    return flag.finalizeFlag() && ended ? 0 : 2;
}

// Forks children until one gets a pid whose low byte is `lowByte`; the others
// leave at once. Returns that child's pid after it took its flag, or -1.
struct BufferFlagChild {
    std::unique_ptr<ForkedChild> child;
    pid_t pid = -1;
};

BufferFlagChild bufferFlagChildWithLowByte(int lowByte) {
    // Linux normally hands out pids in rising order, so a given low byte tends to come up about
    // once in 256 forks; 4096 attempts allow for pids that other processes take.
    for (int attempt = 0; attempt < 4096; ++attempt) {
        auto child = std::make_unique<ForkedChild>([lowByte](ForkedChild& self) {
            // Child and parent test the same pid, so both know without a message whether this
            // child stays; 3 marks one that leaves.
            return (::getpid() & 0xff) == lowByte ? holdBufferFlag(self) : 3;
        });
        if ((child->pid() & 0xff) != lowByte) {
            child->finish();
            continue;
        }
        if (!child->waitForChild()) {
            return {};
        }
        // Read before the move: a braced list is evaluated left to right, so `child` would already
        // be empty when its pid was asked for.
        const pid_t pid = child->pid();
        return {std::move(child), pid};
    }
    return {};
}

TEST_F(LoggingFlagTest, BufferFlagIsKeyedOnTheProcessIdAndSharedByItsLowByte) {
    ForkedChild child(holdBufferFlag);
    ASSERT_TRUE(child.waitForChild());
    const int pid = child.pid();
    ORVBinarySemaphore sameLowByte;
    // Adding 0x100 leaves the low byte alone: pid 0x1234 becomes 0x1334, and both give ftok 0x34.
    ASSERT_TRUE(sameLowByte.create(home.c_str(), pid + 0x100));
    EXPECT_EQ(sameLowByte.getCount(), 0) << "the child holds the flag of its pid's key";
    child.tellChild();
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(sameLowByte.getCount(), 1);
    EXPECT_TRUE(sameLowByte.finalize());
    EXPECT_FALSE(semaphoreSetExists(home.c_str(), pid));
}

class BufferFlagReservedByte : public LoggingFlagTest, public ::testing::WithParamInterface<int> {};

TEST_P(BufferFlagReservedByte, ProcessWhoseIdEndsInAReservedByteMovesToTheNextKey) {
    const int reserved = GetParam();
    BufferFlagChild found = bufferFlagChildWithLowByte(reserved);
    ASSERT_NE(found.pid, -1) << "no child got a pid ending in " << reserved;
    EXPECT_FALSE(semaphoreSetExists(home.c_str(), reserved));
    // A pid ending in 0x9b has its flag on key byte 0x9c, where the token reads 0; the reserved
    // byte itself must have no set.
    EXPECT_EQ(semaphoreValueOf(home.c_str(), found.pid + 1, kToken), 0)
        << "the flag of the next number is the one taken";
    found.child->tellChild();
    EXPECT_EQ(found.child->finish(), 0);
    EXPECT_FALSE(semaphoreSetExists(home.c_str(), found.pid + 1));
}

// The low bytes are 0x9b (155), which the file operation flag uses, and 0x53 (83).
INSTANTIATE_TEST_SUITE_P(FileFlagAndReservedId, BufferFlagReservedByte,
                         ::testing::Values(kFileFlagId & 0xff, kReservedId & 0xff));

} // namespace
