// The fixture of the reader operation tests: the virtual reader (or a scripted reader, for line ends
// it never sends) on a real pseudo-terminal, the link with its real receive thread, the window's
// console, a recording host and the operations, with short waits for a reader that stays silent.
#pragma once

#include "app/console_log.h"
#include "app/operation_outcome.h"
#include "base/messages.h"
#include "platform/ticks.h"
#include "reader/database_export.h"
#include "reader/reader_operations.h"
#include "serial/port_address.h"
#include "support/line_latch.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"
#include "virtual_reader.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace ostrel {

// Answers every command line (without its CR) with the bytes the function returns.
class ScriptedReader {
  public:
    using Answer = std::function<std::string(const std::string& command)>;

    explicit ScriptedReader(Answer answer) : answer_(std::move(answer)) {
        if (peer_.Ok()) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    ~ScriptedReader() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Ok() const { return peer_.Ok(); }
    const std::string& Path() const { return peer_.SlavePath(); }
    std::vector<std::string> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

  private:
    void Run() {
        std::string pending;
        while (!stop_) {
            pollfd p{peer_.MasterFd(), POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) {
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(peer_.MasterFd(), buf, sizeof buf);
            if (n <= 0) {
                return;
            }
            pending.append(buf, static_cast<size_t>(n));
            for (size_t cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
                const std::string command = pending.substr(0, cr);
                pending.erase(0, cr + 1);
                {
                    std::lock_guard lock(mutex_);
                    commands_.push_back(command);
                }
                peer_.Write(answer_(command));
            }
        }
    }

    test::PtyPeer peer_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

inline PanelState ValidPanel() {
    PanelState p;
    p.enableData.checked = true;
    p.isoFdx.checked = true;
    p.ask64.checked = true;
    p.temperatureType.Select(TemperatureType::Em4115);
    p.temperatureUnit.Select(TemperatureUnit::Celsius);
    p.ton.text = "03";
    p.tor.text = "05";
    p.vmc.checked = true;
    p.setTimeDate.checked = true;
    p.database.checked = true;
    p.serialOutput.Select(SerialOutput::Iso);
    p.semiMode = true;
    p.semi.checked = true;
    p.carrierIdOffset.text = "02";
    p.carrierIdLength.text = "10";
    p.carrierIdFormat.Select(CarrierIdFormat::Ascii);
    p.dataFormat.Select(DataFormat::Iso11784);
    p.iso11784Format.Select(Iso11784Format::Dec);
    p.bluetooth.checked = true;
    p.bluetoothMode.Select(BluetoothMode::Hid);
    p.preCharacters.text = "000000000000";
    p.seperator1.text = "20";
    p.seperator2.text = "2C00";
    p.postCharacters.text = "0D0A";
    p.fullIso = true;
    p.tagType.Select(TagType::Em4305);
    p.data.text = "TAG-0001";
    return p;
}

// Long enough for every reply the virtual reader does send, even under a sanitizer on a loaded
// machine (they take milliseconds); short enough that waiting out a dropped one costs little.
constexpr int kSilentReaderWaitMs = 500;
constexpr ReplyWaits kSilentReaderWaits{kSilentReaderWaitMs, kSilentReaderWaitMs, kSilentReaderWaitMs,
                                        kSilentReaderWaitMs, kSilentReaderWaitMs};

class ReaderOperationsTest : public testing::Test {
  protected:
    ReaderOperationsTest() {
        link.AddSink(console);
        link.AddSink(lines); // after the console: a line the latch has seen is in the receive text
    }

    // Starts the virtual reader and opens its port through the real receive thread.
    void StartReader(sim::VirtualReaderOptions options = {}) {
        options.registerPort = false;
        reader = std::make_unique<sim::VirtualReader>(std::move(options));
        std::string error;
        if (!reader->Start(&error)) {
            GTEST_SKIP() << "no virtual reader: " << error;
        }
        Attach(reader->PtsPath());
    }
    void Attach(const std::string& path) {
        const Status opened = link.OpenComPort(LocalPortAddress(path));
        ASSERT_TRUE(opened) << opened.error().text;
        link.StartReceiveThread();
    }
    std::vector<std::string> Sent() const { return reader->ReceivedLines(); }
    // Shows the outcome as the window does (the boxes land in host.messages); whether it succeeded.
    bool Show(const OperationResult& outcome) {
        last = outcome.ok() ? std::nullopt : std::optional<Error>(outcome.error());
        return ShowOperationOutcome(host, outcome);
    }
    std::vector<std::string> ErrorTexts() const {
        std::vector<std::string> out;
        for (const auto& m : host.messages) {
            if (m.caption == kErrorCaption) {
                out.push_back(m.text);
            }
        }
        return out;
    }
    std::string LastMessage() const {
        return host.messages.empty() ? std::string() : host.messages.back().text;
    }
    // Declared first so that it outlives the link that talks to it.
    std::unique_ptr<sim::VirtualReader> reader;
    test::LineLatch lines;
    ConsoleLog console; // the window's console: the link's lines reach it as they reach the window's
    SerialLink link;
    test::RecordingHost host;
    PanelState panel = ValidPanel();
    ReaderOperations ops{link, host, panel, console};
    std::optional<Error> last; // the failure of the last operation shown, with its step and cause
    // For a reader that leaves a command unanswered: the same operations with short waits, so that the
    // test does not wait out the reader's own (5.5 s per tag command, 1.5 s per setup step).
    ReaderOperations quickOps{link, host, panel, console, kSilentReaderWaits};
};

// Starts the virtual reader; a test that cannot have one ends there (skipped or failed).
#define START_READER(...)                                                                                    \
    StartReader(__VA_ARGS__);                                                                                \
    if (IsSkipped() || HasFatalFailure()) {                                                                  \
        return;                                                                                              \
    }

} // namespace ostrel
