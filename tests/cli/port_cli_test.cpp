// `ostrel ports` and `ostrel send` as a script runs them, against a scripted peer on a pty.
#include "support/pty_peer.h"
#include "support/run_command.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace ostrel {
namespace {

// Each test is skipped, not failed, when the ostrel binary is missing from OSTREL_BIN_DIR.
class PortCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
    }
};

// The peer thread waits up to 3000 ms for the carriage return before writing the reply, so it
// starts before ostrel runs. The reply goes out only after the command line has fully arrived. The
// join comes before received is read, so the thread's write to it is finished.
TEST_F(PortCliTest, SendPrintsThePeersReply) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    std::string received;
    std::thread reader([&] {
        received = peer.Read(3000, "\r");
        peer.Write("Ostrel V9.9\r\n");
    });
    const auto r = test::RunOstrel("--port " + peer.SlavePath() + " send VER --quiet-ms 300");
    reader.join();
    EXPECT_EQ(received, "VER\r");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Ostrel V9.9"), std::string::npos) << r.out;
}

// Exit status 1 is for a port that fails to open. Status 2 is for usage errors: no command, send
// without text, a malformed address. --help exits 0.
TEST_F(PortCliTest, OpenFailureAndUsageErrorsHaveTheirExitStatus) {
    const auto fail = test::RunOstrel("--port /dev/ostrel-no-such-port send VER");
    EXPECT_EQ(fail.status, 1);
    EXPECT_NE(fail.out.find("Failed to open /dev/ostrel-no-such-port"), std::string::npos) << fail.out;
    EXPECT_EQ(test::RunOstrel("").status, 2);
    EXPECT_EQ(test::RunOstrel("send").status, 2);
    // A malformed network address is a usage error with the parser's reason, whatever the command.
    for (const char* command : {"send VER", "monitor"}) {
        const auto malformed = test::RunOstrel(std::string("--port rfc2217://host ") + command);
        EXPECT_EQ(malformed.status, 2) << command << ": " << malformed.out;
        EXPECT_NE(malformed.out.find("expected rfc2217://HOST:PORT"), std::string::npos) << malformed.out;
    }
    EXPECT_EQ(test::RunOstrel("--help").status, 0);
}

// The host's real port list varies, so only the shape is checked: empty output, or output ending
// in a newline.
TEST_F(PortCliTest, PortsListsOneNamePerLine) {
    const auto r = test::RunOstrel("ports");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
}

} // namespace
} // namespace ostrel
