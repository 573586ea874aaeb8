// A break on a local line (termios): the line is held in its break state for the time asked, let go once
// that time has passed and not before, and carries bytes again afterwards. The hold is the platform's
// pause, taken on a manual clock here, so the test decides when the time has passed. A pseudo-terminal
// has no break state of its own (the kernel accepts the set and the clear and does nothing with them), so
// what it shows is the sequence around them: the hold's length, its end, and the line working after it.
#include "platform/clock.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/manual_clock.h"
#include "support/pty_peer.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace ostrel {
namespace {

TEST(LineBreakTest, IsHeldForTheRequestedTimeThenLetGoAndTheLineCarriesBytesAgain) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    const Status opened = link.OpenComPort(LocalPortAddress(peer.SlavePath()));
    ASSERT_TRUE(opened) << opened.error().text;

    constexpr int kBreakMs = 250;
    Status sent;
    test::Signal ended;
    {
        test::ManualClock clock;
        ScopedClock onManualTime(clock);
        std::thread breaker([&] {
            sent = link.SendBreak(kBreakMs);
            ended.Raise();
        });
        EXPECT_EQ(clock.NextWaitMs(), kBreakMs) << "the break is held for the time asked";
        clock.Advance(kBreakMs - 1);
        EXPECT_EQ(ended.Count(), 0u) << "let go before its time had passed";
        clock.Advance(1);
        const bool letGo = ended.WaitFor(1);
        EXPECT_TRUE(letGo) << "still held after its time";
        if (!letGo) {
            clock.Advance(24 * 3600 * 1000); // lets a hold that is too long end, so the thread can be joined
        }
        breaker.join();
    }
    ASSERT_TRUE(sent) << sent.error().text;

    ASSERT_TRUE(link.SendToReader("VER\r"));
    EXPECT_EQ(peer.Read(test::kWaitLimitMs, "\r"), "VER\r");
    link.StartReceiveThread();
    peer.Write("OSTREL LF READER\r\n");
    const auto reply = link.WaitForReply(test::kWaitLimitMs, [](std::string_view line) {
        return line.find("OSTREL") != std::string_view::npos;
    });
    EXPECT_TRUE(reply.has_value()) << "the far end's bytes arrive after the break";
    link.StopReceiveThread();
}

} // namespace
} // namespace ostrel
