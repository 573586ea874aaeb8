// The hand-over on its own, against a scripted reader on a pseudo-terminal: the exact bytes that go to
// the application and then to the bootloader, in their order; what it learns on the way; how a silent
// line and a stop request end it.
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/pty_peer.h"
#include "support/test_clock.h"
#include "support/wait.h"
#include "update/bootloader_frame.h"
#include "update/bootloader_handover.h"
#include "update/bootloader_reply.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace ostrel {
namespace {

std::string Str(const Frame& frame) {
    return std::string(frame.begin(), frame.end());
}

enum class Runs { Application, Bootloader, Nothing };

// A reader that answers as its application (every line with "OK", "VER" with a version line) until
// "FLASH" or "FLASH 1", then as its bootloader (every frame with ACK, Identify with its text), or that
// answers nothing at all. Keeps every byte it was sent, read as soon as it comes (a purge of the port
// would drop bytes still waiting on this side).
class ScriptedReader {
  public:
    ScriptedReader(test::PtyPeer& peer, Runs runs, std::string identification = {},
                   std::string version = "OSTREL 2.1 STM32F401")
        : peer_(peer), runs_(runs), identification_(std::move(identification)), version_(std::move(version)),
          thread_([this] { Serve(); }) {}
    ~ScriptedReader() {
        stop_ = true;
        thread_.join();
    }
    std::string Received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Everything received once at least count bytes have come (or test::kWaitLimitMs passed): the
    // reader takes in what was written on its own thread, which may be behind the writer.
    std::string ReceivedAtLeast(size_t count) const {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::milliseconds(test::kWaitLimitMs),
                          [&] { return received_.size() >= count; });
        return received_;
    }

  private:
    void Serve() {
        std::string line;
        ReplyAssembler frames;
        while (!stop_) {
            const std::string in = peer_.Read(10);
            {
                std::lock_guard lock(mutex_);
                received_ += in;
            }
            arrived_.notify_all();
            if (runs_ == Runs::Nothing) {
                continue;
            }
            if (runs_ == Runs::Bootloader) {
                auto frame = frames.Feed(reinterpret_cast<const uint8_t*>(in.data()), in.size());
                if (frame && frame->good) {
                    peer_.Write(
                        frame->code == kCmdIdentify
                            ? Str(*BuildFrame(kReplyData, {identification_.begin(), identification_.end()}))
                            : Str(BuildCommandFrame(kReplyAck)));
                }
                continue;
            }
            for (char c : in) {
                if (c != '\r') {
                    line += c;
                    continue;
                }
                peer_.Write(line == "VER" ? version_ + "\r\n" : "OK\r\n");
                if (line.rfind("FLASH", 0) == 0) {
                    runs_ = Runs::Bootloader;
                }
                line.clear();
            }
        }
    }

    test::PtyPeer& peer_;
    Runs runs_;
    std::string identification_;
    std::string version_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::string received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class HandoverTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!peer_.Ok()) {
            GTEST_SKIP() << "no pseudo-terminal available";
        }
        ASSERT_TRUE(serial_.OpenComPort(LocalPortAddress(peer_.SlavePath())));
        serial_.StartReceiveThread();
    }

    test::FastClockScope fastClock_; // the pauses for the restart and between Connects pass quickly
    test::PtyPeer peer_;
    SerialLink serial_;
    BootloaderLink link_{[this] { return serial_.Port(); }};
};

struct BytesCase {
    const char* name;
    bool application; // the reader runs its application (else it is in its bootloader already)
    std::optional<int> vroxChannel;
    bool bootloaderMode;
    std::string toApplication; // every byte before the first frame
};

class HandoverBytes : public HandoverTest, public testing::WithParamInterface<BytesCase> {};

TEST_P(HandoverBytes, WritesExactlyTheseBytesThenConnectAndIdentify) {
    const BytesCase& c = GetParam();
    ScriptedReader reader(peer_, c.application ? Runs::Application : Runs::Bootloader, "BL STM32F401-BFH");
    HandoverOptions options;
    options.vroxChannel = c.vroxChannel;
    options.bootloaderMode = c.bootloaderMode;
    // Told once, just before "FLASH" (or, with no application, before the first Connect).
    const std::string flash = c.bootloaderMode ? "FLASH 1\r" : "FLASH\r";
    const std::string beforeFlash =
        c.application ? c.toApplication.substr(0, c.toApplication.size() - flash.size()) : c.toApplication;
    int connectedCalls = 0;
    std::vector<std::string> sentBeforeHandingOver;
    const uint32_t before = GetTickCount32();
    const HandoverResult result = HandOverToBootloader(
        serial_, link_, options, {},
        [&](uint32_t at) {
            ++connectedCalls;
            EXPECT_GE(at - before, kConnectedMs);
        },
        [&] {
            // What was written has arrived (more than that shows in the comparison below).
            test::WaitUntil(test::kWaitLimitMs,
                            [&] { return reader.Received().size() >= beforeFlash.size(); });
            sentBeforeHandingOver.push_back(reader.Received());
        });
    link_.StopDownloadReadThread();

    ASSERT_EQ(result.status, HandoverStatus::Ready);
    EXPECT_EQ(connectedCalls, 1);
    // The second Connect, on the quiet line after the first ACK, measures the round trip.
    EXPECT_EQ(reader.Received(), c.toApplication + Str(BuildCommandFrame(kCmdConnect)) +
                                     Str(BuildCommandFrame(kCmdConnect)) +
                                     Str(BuildCommandFrame(kCmdIdentify)));
    // The application's receive thread is left stopped for the bootloader link.
    EXPECT_FALSE(serial_.ReceiveThreadRunning());
    EXPECT_TRUE(result.identity.identified);
    EXPECT_TRUE(result.identity.targetAccepted);
    EXPECT_TRUE(result.identity.binaryWrites);
    EXPECT_EQ(result.identity.text, "BL STM32F401-BFH");
    EXPECT_EQ(result.applicationLine.BaudRate, options.applicationBaud);
    if (c.application) {
        EXPECT_EQ(result.versionReply, "OSTREL 2.1 STM32F401");
        EXPECT_EQ(result.versionProcessor, TargetProcessor::Stm32F401);
    } else {
        EXPECT_EQ(result.versionReply, std::nullopt);
        EXPECT_EQ(result.versionProcessor, std::nullopt);
    }
    EXPECT_EQ(result.flashSent, c.application);
    EXPECT_TRUE(result.bootloaderAnswered);
    EXPECT_EQ(sentBeforeHandingOver, std::vector<std::string>{beforeFlash});
}

INSTANTIATE_TEST_SUITE_P(
    Handover, HandoverBytes,
    testing::Values(
        BytesCase{"ApplicationProbedAskedAndFlashed", true, std::nullopt, false, "\rVER\rFLASH\r"},
        BytesCase{"NewBootloaderIsFlashOne", true, std::nullopt, true, "\rVER\rFLASH 1\r"},
        BytesCase{"VroxChannelComesFirst", true, 3, false, "0FLASH3\r\rVER\rFLASH\r"},
        BytesCase{"BootloaderAlreadyRunningGetsThreeProbes", false, std::nullopt, false, "\r\r\r"}),
    [](const auto& row) { return std::string(row.param.name); });

struct VersionCase {
    const char* name;
    std::string version; // the application's reply to "VER"
    TargetProcessor target;
    bool refused; // the hand-over ends before "FLASH"
};

class HandoverVersion : public HandoverTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(HandoverVersion, OtherProcessorInVerEndsBeforeFlash) {
    const VersionCase& c = GetParam();
    ScriptedReader reader(peer_, Runs::Application,
                          c.target == TargetProcessor::Stm32L452 ? "BL STM32L452" : "BL STM32F401",
                          c.version);
    HandoverOptions options;
    options.target = c.target;
    bool handedOver = false;
    const HandoverResult result =
        HandOverToBootloader(serial_, link_, options, {}, {}, [&] { handedOver = true; });
    link_.StopDownloadReadThread();
    EXPECT_EQ(result.versionReply, c.version);
    if (!c.refused) {
        EXPECT_EQ(result.status, HandoverStatus::Ready);
        EXPECT_TRUE(result.flashSent);
        EXPECT_TRUE(handedOver);
        return;
    }
    EXPECT_EQ(result.status, HandoverStatus::WrongTargetFromVersion);
    EXPECT_FALSE(result.flashSent);
    EXPECT_FALSE(result.bootloaderAnswered);
    EXPECT_FALSE(handedOver);
    // The application was probed and asked for its version, and nothing else.
    // The hand-over has returned, so whatever it wrote is on its way already.
    test::WaitUntil(test::kWaitLimitMs, [&] { return reader.Received().size() >= 5; });
    EXPECT_EQ(reader.Received(), "\rVER\r");
    // It runs on: the port stays at its rate with the receive thread, for the terminal.
    EXPECT_TRUE(serial_.ReceiveThreadRunning());
    EXPECT_FALSE(link_.ReadThreadRunning());
    ComSettings line;
    ASSERT_TRUE(serial_.GetCommState(line));
    EXPECT_EQ(line.BaudRate, options.applicationBaud);
}

INSTANTIATE_TEST_SUITE_P(
    Handover, HandoverVersion,
    testing::Values(
        VersionCase{"L452ReaderForF401", "OSTREL LF READER FW 3.12 STM32L452 IMAGE 0A1B2C3D",
                    TargetProcessor::Stm32F401, true},
        VersionCase{"F401ReaderForL452", "OSTREL 2.1 STM32F401RET6", TargetProcessor::Stm32L452, true},
        VersionCase{"L401ReaderForL452", "FW 1.0 (L401)", TargetProcessor::Stm32L452, true},
        VersionCase{"SameProcessorGoesOn", "OSTREL 2.1 stm32l452", TargetProcessor::Stm32L452, false},
        VersionCase{"NoProcessorNamedGoesOn", "OSTREL 2.1", TargetProcessor::Stm32L452, false},
        VersionCase{"CrcThatLooksLikeOneGoesOn", "OSTREL 2.1 IMAGE 12F40134", TargetProcessor::Stm32L452,
                    false}),
    [](const auto& row) { return std::string(row.param.name); });

struct NamedCase {
    const char* reply;
    std::optional<TargetProcessor> named;
};

TEST(ProcessorNamedBy, FindsWholeProcessorWordsOnly) {
    const NamedCase cases[] = {
        {"OSTREL LF READER FW 3.12 STM32F401 IMAGE 2CF04944", TargetProcessor::Stm32F401},
        {"OSTREL LF READER FW 3.12 STM32L452 IMAGE 2CF04944", TargetProcessor::Stm32L452},
        {"fw stm32f401ret6", TargetProcessor::Stm32F401},
        {"FW STM32L452RCT6-BFH", TargetProcessor::Stm32L452},
        {"FW/L401", TargetProcessor::Stm32F401},
        {"F401", TargetProcessor::Stm32F401},
        {"board L452,rev2", TargetProcessor::Stm32L452},
        {"STM32L401 STM32F401", TargetProcessor::Stm32F401}, // both of the F401 family
        {"STM32F401 STM32L452", std::nullopt},               // both: the bootloader decides
        {"IMAGE 12F40134", std::nullopt},
        {"IMAGE F401F401", std::nullopt},
        {"XF401 L4521 STM32F4", std::nullopt},
        {"", std::nullopt},
        {"OK", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessorNamedBy(c.reply), c.named) << c.reply;
    }
}

TEST_F(HandoverTest, SilentLineEndsAfterEveryConnectAttempt) {
    ScriptedReader reader(peer_, Runs::Nothing);
    const HandoverResult result = HandOverToBootloader(serial_, link_, HandoverOptions{});
    EXPECT_EQ(result.status, HandoverStatus::ConnectFailed);
    EXPECT_FALSE(result.flashSent);
    EXPECT_FALSE(result.bootloaderAnswered);
    EXPECT_FALSE(link_.ReadThreadRunning());
    std::string expected = "\r\r\r";
    for (int i = 0; i < kConnectAttempts; ++i) {
        expected += Str(BuildCommandFrame(kCmdConnect));
    }
    EXPECT_EQ(reader.ReceivedAtLeast(expected.size()), expected);
}

TEST_F(HandoverTest, RequestedStopWritesNothing) {
    std::stop_source stop;
    stop.request_stop();
    const HandoverResult result = HandOverToBootloader(serial_, link_, HandoverOptions{}, stop.get_token());
    EXPECT_EQ(result.status, HandoverStatus::Cancelled);
    EXPECT_FALSE(link_.ReadThreadRunning());
    EXPECT_EQ(peer_.Read(200), "");
}

TEST(Handover, PortThatCannotBeOpenedIsNoPortAccess) {
    SerialLink serial;
    serial.SetPortAddress(LocalPortAddress("/nonexistent/ttyOstrel"));
    BootloaderLink link([&serial] { return serial.Port(); });
    EXPECT_EQ(HandOverToBootloader(serial, link, HandoverOptions{}).status, HandoverStatus::NoPortAccess);
    EXPECT_FALSE(link.ReadThreadRunning());
}

} // namespace
} // namespace ostrel
