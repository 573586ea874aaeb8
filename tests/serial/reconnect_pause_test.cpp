// The serial link's receive thread reopens a lost port after pauses that grow while the port stays away
// and start short again once it was back: a reader replugged after a long absence and lost again is found
// within the shortest pause, not the longest one. Driven on a manual clock, against the virtual reader
// under a registered name that goes away (the reader stopped) and comes back (a new one under that name).
#include "serial/port_address.h"
#include "serial/reconnect_backoff.h"
#include "serial/serial_link.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {
namespace {

constexpr const char* kPortName = "ttyVRpause";

class ReconnectPauseTest : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            oldRuntime_ = old;
        }
        // The virtual reader registers its port here; nothing of the user's own session is touched.
        ::setenv("XDG_RUNTIME_DIR", runtimeDir_.Path().c_str(), 1);
        link_.SetOpenStateCallback([this] { openChanged_.Raise(); });
    }
    void TearDown() override {
        link_.StopReceiveThread();
        (void)link_.ClosePort(); // discarded: a port the reader took away fails its close
        link_.SetOpenStateCallback(nullptr);
        reader_.reset();
        if (oldRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    void StartReader() {
        sim::VirtualReaderOptions options;
        options.name = kPortName;
        options.registerPort = true;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        ASSERT_TRUE(reader_->Start(&error)) << "virtual reader: " << error;
    }
    // The pauses the link asks for while the port stays away, each passed on the clock at once.
    std::vector<int> PausesWhileAway(int count) {
        std::vector<int> pauses;
        for (int i = 0; i < count; ++i) {
            pauses.push_back(clock_.NextWaitMs());
            clock_.Advance(static_cast<uint64_t>(std::max(pauses.back(), 0)));
        }
        return pauses;
    }

    test::TempDir runtimeDir_;
    std::optional<std::string> oldRuntime_;
    test::ManualClock clock_; // before the link: it outlives the receive thread
    SerialLink link_{clock_};
    test::Signal openChanged_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_F(ReconnectPauseTest, ThePausesGrowWhileThePortIsAwayAndStartShortAgainAfterItWasBack) {
    ASSERT_NO_FATAL_FAILURE(StartReader());
    const Status opened = link_.OpenComPort(LocalPortAddress(kPortName));
    ASSERT_TRUE(opened) << opened.error().text;
    link_.StartReceiveThread();

    reader_->Stop(); // the port is gone
    EXPECT_EQ(PausesWhileAway(5), (std::vector<int>{5, 10, 20, 40, 80}));
    ASSERT_TRUE(openChanged_.WaitFor(1)); // the loss was told
    EXPECT_EQ(link_.PortLosses(), 1u);

    // Back under its name: the attempt after the pause now being asked for opens it.
    const int pending = clock_.NextWaitMs();
    EXPECT_EQ(pending, 160);
    ASSERT_NO_FATAL_FAILURE(StartReader());
    clock_.Advance(static_cast<uint64_t>(std::max(pending, 0)));
    ASSERT_TRUE(openChanged_.WaitFor(2));
    EXPECT_TRUE(link_.IsOpen());

    reader_->Stop(); // lost again: the first pause is the shortest one once more
    EXPECT_EQ(PausesWhileAway(2), (std::vector<int>{static_cast<int>(kReconnectFirstMs), 10}));
    EXPECT_EQ(link_.PortLosses(), 2u);
}

} // namespace
} // namespace ostrel
