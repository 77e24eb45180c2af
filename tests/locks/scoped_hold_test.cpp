#include "locks/scoped_hold.h"

#include <gtest/gtest.h>

namespace {

// A lock that counts what was asked of it and answers as told.
struct CountingLock {
    bool take() {
        ++takes;
        return takeWorks;
    }
    bool giveBack() {
        ++giveBacks;
        return giveBackWorks;
    }

    bool takeWorks = true;
    bool giveBackWorks = true;
    int takes = 0;
    int giveBacks = 0;
};

using Hold = nimbal::locks::ScopedHold<CountingLock, &CountingLock::take, &CountingLock::giveBack>;

TEST(ScopedHold, GivesBackWhatItTookWhenTheScopeEnds) {
    CountingLock lock;
    {
        const Hold hold(lock);
        EXPECT_TRUE(hold);
        EXPECT_EQ(lock.giveBacks, 0);
    }
    EXPECT_EQ(lock.takes, 1);
    EXPECT_EQ(lock.giveBacks, 1);
}

TEST(ScopedHold, ALockItCouldNotTakeIsNeverGivenBack) {
    CountingLock lock;
    // Must be set before the hold is built, since the constructor does the taking.
    lock.takeWorks = false;
    {
        Hold hold(lock);
        EXPECT_FALSE(hold);
        EXPECT_FALSE(hold.release());
    }
    EXPECT_EQ(lock.giveBacks, 0);
}

TEST(ScopedHold, ReleaseReportsTheGiveBackAndTheScopeEndAddsNone) {
    for (const bool works : {true, false}) {
        CountingLock lock;
        lock.giveBackWorks = works;
        {
            Hold hold(lock);
            EXPECT_EQ(hold.release(), works);
            // Even a failed give-back ends the hold, so the destructor does not try again.
            EXPECT_FALSE(hold);
        }
        EXPECT_EQ(lock.giveBacks, 1) << "give-back works: " << works;
    }
}

} // namespace
