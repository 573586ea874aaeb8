// The serial port on a Windows communications port. These tests need a port with a reader behind it:
// OSTREL_TEST_COM_PORT names its path ("\\.\COM5"), e.g. a COM port that Wine maps onto the virtual
// reader's pseudo-terminal. Without it they are skipped.
#include "platform/local_serial_port.h"
#include "platform/serial_port.h"
#include "platform/ticks.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace ostrel {
namespace {

// Every wait below is bounded, so a wait that never ends fails the test instead of hanging it.
constexpr int kBoundMs = 2000;

class ComPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* path = std::getenv("OSTREL_TEST_COM_PORT");
        if (path == nullptr || *path == '\0') {
            GTEST_SKIP() << "OSTREL_TEST_COM_PORT names no port";
        }
        auto opened = LocalSerialPort::Open(path);
        ASSERT_TRUE(opened) << path << ": " << opened.error().text;
        port_ = std::move(*opened);
        ASSERT_TRUE(port_->SetState(ComSettings{}));
        ASSERT_TRUE(port_->Purge());
    }

    // Sends line with a CR and collects what comes back until a line ends or the bound passes.
    std::string Exchange(const std::string& line) {
        const std::string out = line + "\r";
        EXPECT_TRUE(port_->Write(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
        std::string reply;
        WakeSignal wake;
        const uint64_t end = GetTickCount64() + kBoundMs;
        while (reply.find('\n') == std::string::npos && GetTickCount64() < end) {
            if (port_->WaitForInputOrWake(wake, kBoundMs) != WaitOutcome::kInput) {
                continue;
            }
            uint8_t buffer[256];
            auto got = port_->Read(buffer, sizeof buffer);
            EXPECT_TRUE(got);
            reply.append(reinterpret_cast<const char*>(buffer), got ? *got : 0);
        }
        return reply;
    }

    std::unique_ptr<SerialPort> port_;
};

TEST_F(ComPortTest, ASecondOpenOfThePortIsRefusedAsBusy) {
    auto second = LocalSerialPort::Open(port_->Path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EBUSY) << second.error().text;
}

TEST_F(ComPortTest, AnExchangeWithTheReaderRoundTrips) {
    EXPECT_NE(Exchange("VER").find('\n'), std::string::npos);
    EXPECT_TRUE(port_->Drain());
    auto status = port_->ClearError();
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(status->lineErrors, 0u);
}

TEST_F(ComPortTest, AQuietLineWaitEndsOnTheWakeSignalOrTheTimeOut) {
    WakeSignal wake;
    EXPECT_EQ(port_->WaitForInputOrWake(wake, 0), WaitOutcome::kTimedOut);
    EXPECT_EQ(port_->WaitForInputOrWake(wake, 20), WaitOutcome::kTimedOut);
    EXPECT_FALSE(port_->WaitReadable(0));
    wake.Signal();
    EXPECT_EQ(port_->WaitForInputOrWake(wake, kBoundMs), WaitOutcome::kWoken);
    wake.Clear();
    // The ended wait left nothing pending: the port still reads and writes.
    EXPECT_NE(Exchange("VER").find('\n'), std::string::npos);
}

TEST_F(ComPortTest, BytesAlreadyQueuedAreInputBeforeTheWakeSignal) {
    const std::string out = "VER\r";
    ASSERT_TRUE(port_->Write(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
    ASSERT_TRUE(port_->WaitReadable(kBoundMs));
    WakeSignal wake;
    wake.Signal();
    EXPECT_EQ(port_->WaitForInputOrWake(wake, kBoundMs), WaitOutcome::kInput);
}

struct LineCase {
    const char* name;
    uint32_t baud;
    uint8_t byteSize;
    uint8_t parity;
    uint8_t stopBits;
};

void PrintTo(const LineCase& line, std::ostream* out) {
    *out << line.name;
}

class ComPortSettingsTest : public ComPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ComPortSettingsTest, TheDriverKeepsTheLineSettings) {
    ComSettings wanted;
    wanted.BaudRate = GetParam().baud;
    wanted.ByteSize = GetParam().byteSize;
    wanted.Parity = GetParam().parity;
    wanted.StopBits = GetParam().stopBits;
    ASSERT_TRUE(port_->SetState(wanted));
    ComSettings held;
    ASSERT_TRUE(port_->GetState(held));
    EXPECT_EQ(held.BaudRate, wanted.BaudRate);
    EXPECT_EQ(held.ByteSize, wanted.ByteSize);
    EXPECT_EQ(held.Parity, wanted.Parity);
    EXPECT_EQ(held.StopBits, wanted.StopBits);
}

// Rates and stop bits: what a pseudo-terminal keeps as well (it holds every line at eight data bits
// without parity).
INSTANTIATE_TEST_SUITE_P(Lines, ComPortSettingsTest,
                         ::testing::Values(LineCase{"Default19200_8N1", 19200, 8, kNoParity, kOneStopBit},
                                           LineCase{"Fast115200_8N1", 115200, 8, kNoParity, kOneStopBit},
                                           LineCase{"Slow9600_8N2", 9600, 8, kNoParity, kTwoStopBits},
                                           LineCase{"Rate57600_8N1", 57600, 8, kNoParity, kOneStopBit}),
                         [](const auto& row) { return std::string(row.param.name); });

class ComPortRefusedSettingsTest : public ComPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ComPortRefusedSettingsTest, SettingsNoLineTakesAreRefused) {
    ComSettings wanted;
    wanted.BaudRate = GetParam().baud;
    wanted.ByteSize = GetParam().byteSize;
    wanted.Parity = GetParam().parity;
    wanted.StopBits = GetParam().stopBits;
    const Status set = port_->SetState(wanted);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, EINVAL);
}

INSTANTIATE_TEST_SUITE_P(Lines, ComPortRefusedSettingsTest,
                         ::testing::Values(LineCase{"NoBaudRate", 0, 8, kNoParity, kOneStopBit},
                                           LineCase{"FourDataBits", 19200, 4, kNoParity, kOneStopBit},
                                           LineCase{"NineDataBits", 19200, 9, kNoParity, kOneStopBit},
                                           LineCase{"UnknownParity", 19200, 8, 5, kOneStopBit},
                                           LineCase{"UnknownStopBits", 19200, 8, kNoParity, 3}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
