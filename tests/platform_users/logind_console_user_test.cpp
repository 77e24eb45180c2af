// The console user as logind tells it: the seat and session state that
// systemd-logind keeps under /run/systemd, laid out on a file system of this
// test's own mount namespace, read by a real process through sd-login.
#include "support/files.h"
#include "support/processes.h"
#include "support/test_accounts.h"
#include "support/test_environment.h"
#include "util_system/private_mounts.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace nimbal::test {
namespace {

constexpr const char* kLogindState = "/run/systemd";
constexpr const char* kSessionId = "3";

// A seat's state file as logind writes it; `activeUid` < 0 for a seat
// without an active session.
std::string seatState(bool seat0, int activeUid) {
    std::string state = "# This is private data. Do not parse.\n"
                        "IS_SEAT0=" +
                        std::string(seat0 ? "1" : "0") +
                        "\n"
                        "CAN_MULTI_SESSION=1\n"
                        "CAN_TTY=1\n"
                        "CAN_GRAPHICAL=1\n";
    if (activeUid >= 0) {
        const std::string uid = std::to_string(activeUid);
        state += "ACTIVE=" + std::string(kSessionId) + "\nACTIVE_UID=" + uid +
                 "\nSESSIONS=" + kSessionId + "\nUIDS=" + uid + "\n";
    }
    return state;
}

// The user's graphical session on `seat`; active or merely open behind
// another one.
std::string sessionState(int uid, const std::string& user, const std::string& seat, bool active) {
    const std::string id = kSessionId;
    return "# This is private data. Do not parse.\n"
           "UID=" +
           std::to_string(uid) + "\nUSER=" + user + "\nACTIVE=" + (active ? "1" : "0") +
           "\nIS_DISPLAY=1\nSTATE=" + (active ? "active" : "online") +
           "\nREMOTE=0\nTYPE=x11\nORIGINAL_TYPE=x11\nCLASS=user\nSCOPE=session-" + id +
           ".scope\nFIFO=" + kLogindState + "/sessions/" + id + ".ref\nSEAT=" + seat +
           "\nVTNR=2\nLEADER=" + std::to_string(::getpid()) + "\n";
}

class LogindConsoleUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBAL_REQUIRE_TEST_ACCOUNTS();
        if (!exists(kLogindState)) {
            GTEST_SKIP() << "no " << kLogindState << " to lay logind's state over";
        }
        NIMBAL_REQUIRE_PRIVATE_MOUNTS();
        state = std::make_unique<TestMount>(TestMount::memory(kLogindState));
        NIMBAL_REQUIRE_TEST_MOUNT(*state);
        makeFolders(std::string(kLogindState) + "/seats");
        makeFolders(std::string(kLogindState) + "/sessions");

        user = TestAccounts::name("console");
        home = freshFolder("console-home");
        ASSERT_TRUE(accounts.addUser(user, {}, home));
        uid = TestAccounts::userId(user);
        ASSERT_EQ(::chown(home.c_str(), uid, uid), 0);
    }

    // The user's session, on `seat` and active there, or open on seat0
    // behind no active session when `seat` is empty.
    void layOutSession(const std::string& seat) const {
        const std::string seats = std::string(kLogindState) + "/seats/";
        writeFile(seats + "seat0", seatState(true, seat == "seat0" ? uid : -1));
        if (!seat.empty() && seat != "seat0") {
            writeFile(seats + seat, seatState(false, uid));
        }
        writeFile(std::string(kLogindState) + "/sessions/" + kSessionId,
                  sessionState(uid, user, seat.empty() ? "seat0" : seat, !seat.empty()));
    }

    static std::string homeOfTheConsoleUser() {
        std::string output;
        EXPECT_EQ(runCommand({NIMBAL_TOOL, "home"}, &output), 0);
        return output;
    }

    std::unique_ptr<TestMount> state;
    TestAccounts accounts;
    std::string user;
    std::string home;
    int uid = -1;
};

TEST_F(LogindConsoleUserTest, ActiveSessionOnSeat0IsTheConsoleUser) {
    const struct {
        const char* activeOn;
        bool consoleUser;
    } cases[] = {
        {"seat0", true},
        {"seat1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("active on ") + (c.activeOn[0] != '\0' ? c.activeOn : "no seat"));
        layOutSession(c.activeOn);
        // Without a console user a root process answers for itself, with
        // its own HOME.
        EXPECT_EQ(homeOfTheConsoleUser(), (c.consoleUser ? home : sandbox().home) + "\n");
        ::unlink((std::string(kLogindState) + "/seats/seat1").c_str());
    }
}

} // namespace
} // namespace nimbal::test
