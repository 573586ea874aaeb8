// A link is open with its receive thread or not open at all, and a lost port ends every wait for a
// reply at once: against the virtual reader under a registered name, as a window or a script opens it.
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/runtime_folder.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "virtual_reader.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {
namespace {

constexpr const char* kPortName = "ttyVRlink";
// Far longer than a wait that a loss ends takes: a wait that runs this long was not woken.
constexpr int kLongWaitMs = 30000;

bool IsVersionLine(std::string_view line) {
    return line.find("OSTREL") != std::string_view::npos;
}

class LinkStateTest : public testing::Test {
  protected:
    void TearDown() override {
        link_.StopReceiveThread();
        (void)link_.ClosePort(); // discarded: a port the reader took away fails its close
        reader_.reset();
    }
    void StartReader(sim::VirtualReaderOptions options = {}) {
        std::string error;
        reader_ = test::StartRegisteredReader(kPortName, options, &error);
        ASSERT_TRUE(reader_) << "virtual reader: " << error;
    }
    void OpenWhole() {
        const Status opened = link_.OpenComPort(LocalPortAddress(kPortName));
        ASSERT_TRUE(opened) << opened.error().text;
        link_.StartReceiveThread();
    }

    test::RuntimeFolder runtime_; // the virtual reader registers its port here
    SerialLink link_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

// The window started on a remembered port with no reader behind it; the reader comes back, and VER is
// typed. The link never says "open" while no thread reads the replies: the send says "not connected",
// and once the link is started whole the reply to VER is received.
TEST_F(LinkStateTest, APortWithoutAReaderAtFirstIsNeverHalfOpen) {
    ASSERT_FALSE(link_.OpenComPort(LocalPortAddress(kPortName)));
    ASSERT_NO_FATAL_FAILURE(StartReader());

    const Status sent = link_.SendToReader("VER\r");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, ENOTCONN);
    EXPECT_EQ(sent.error().text, std::string(kPortName) + " is not connected");
    EXPECT_FALSE(link_.IsOpen()) << "a port opened by the send would have no receive thread";

    test::Signal openChanged;
    link_.SetOpenStateCallback([&] { openChanged.Raise(); });
    link_.StartReceiveThread(); // the thread opens the port by its name
    ASSERT_TRUE(openChanged.WaitFor(1));
    link_.SetOpenStateCallback(nullptr);
    ASSERT_TRUE(link_.IsOpen());
    ASSERT_TRUE(link_.SendToReader("VER\r"));
    const auto reply = link_.WaitForReply(test::kWaitLimitMs, IsVersionLine);
    ASSERT_TRUE(reply) << "the reader received VER, so its reply must be seen";
}

// The reader's line hangs up instead of answering: each way of waiting for a reply ends with the loss,
// not at its time-out.
struct LossCase {
    const char* name;
    bool (*waits)(SerialLink&); // true when the wait gave a reply
};

class LossEndsTheWaitTest : public LinkStateTest, public testing::WithParamInterface<LossCase> {};

TEST_P(LossEndsTheWaitTest, TheLossIsSaidNotATimeOut) {
    sim::VirtualReaderOptions options;
    options.hangUpOnCommand = 1;
    options.unplugForMs = 60000; // it stays away
    ASSERT_NO_FATAL_FAILURE(StartReader(options));
    ASSERT_NO_FATAL_FAILURE(OpenWhole());

    ASSERT_TRUE(link_.SendToReader("VER\r"));
    EXPECT_FALSE(GetParam().waits(link_));
    const std::optional<Error> lost = link_.LossSinceSend();
    ASSERT_TRUE(lost) << "the wait ended without the loss";
    EXPECT_EQ(lost->message.rfind(std::string("connection to ") + kPortName + " lost: ", 0), 0u)
        << lost->message;
    // The next command says the loss itself: no port comes back.
    const Status again = link_.SendToReader("VER\r");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, lost->message);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LossEndsTheWaitTest,
    testing::Values(
        LossCase{"ReplyOfItsForm",
                 [](SerialLink& l) { return l.WaitForReply(kLongWaitMs, IsVersionLine).has_value(); }},
        LossCase{"AnyLine", [](SerialLink& l) { return l.WaitForReply(kLongWaitMs).has_value(); }},
        LossCase{
            "LineCount",
            [](SerialLink& l) { return l.WaitForLineCount(l.LineCount() + 1, kLongWaitMs).has_value(); }}),
    [](const testing::TestParamInfo<LossCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
