// A virtual Ostrel reader on a pseudo-terminal: the reader application's command set and its
// bootloader, served by one thread that blocks in poll(). The terminal side opens the pty's slave end
// (registered as a virtual port) exactly as it opens a USB adapter.
#pragma once

#include "base/worker_thread.h"
#include "bootloader.h"
#include "flash_model.h"
#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "reader_app.h"
#include "sim_log.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::sim {

struct VirtualReaderOptions {
    std::string name = "ttyVR0"; // the virtual port's name
    std::string serial;          // the serial number the port shows; empty: "VR-" + name
    bool registerPort = true;    // register the link (tests that only need the pts may leave it out)
    Cpu cpu = Cpu::Stm32F401;
    bool binary = false;    // the bootloader takes Write binary frames
    bool tagPresent = true; // "WD" finds a writable transponder in the field
    std::string statePath;  // the configuration "VSAVE" keeps, across runs
    std::string calPage = "123450C7";
    std::string dbPath;           // record lines for the database instead of the seeded ones
    double tagReadsPerSecond = 0; // unsolicited tag reads while the application runs
    bool startInBootloader = false;
    bool baudPace = false;       // send and take each byte at the line rate the terminal set
    double eraseTimeScale = 1.0; // 1: data-sheet erase times; 0: instant
    std::string logPath;

    // Fault injection.
    unsigned dropReplyNth = 0;                  // the Nth reply (counted from 1) is not sent
    unsigned dropEveryNth = 0;                  // every Nth reply is not sent
    unsigned corruptFrameNth = 0;               // the Nth bootloader reply goes out with a wrong checksum
    unsigned nackWriteNth = 0;                  // the Nth write frame is answered NACK
    bool nackEveryWrite = false;                // every write frame is answered NACK
    unsigned replyDelayMs = 0;                  // every reply waits this long
    std::map<std::string, std::string> answers; // command line -> the line answered instead
    int unplugAfterMs = -1;                     // hang up this long after start (negative: never)
    unsigned unplugForMs = 2000;                // and come back after this long
};

enum class ReaderMode { kApplication, kBootloader };

// A command line or frame as it arrived, with the line rate set at that moment.
struct Arrival {
    bool frame = false;
    std::string line; // the command line (application)
    uint8_t code = 0; // the frame's code (bootloader)
    uint32_t baud = 0;
};

class VirtualReader {
  public:
    explicit VirtualReader(VirtualReaderOptions options);
    VirtualReader(const VirtualReader&) = delete;
    VirtualReader& operator=(const VirtualReader&) = delete;
    ~VirtualReader();

    // Opens the pty, registers the port and starts serving; false with the reason on failure.
    bool Start(std::string* error = nullptr);
    // Stops serving, closes the pty and removes the port's link. Safe to call twice.
    void Stop();

    const std::string& PortName() const { return options_.name; }
    // The serial number the port shows (as a USB adapter's).
    std::string SerialNumber() const {
        return options_.serial.empty() ? "VR-" + options_.name : options_.serial;
    }
    // The slave end terminals open (changes when the reader comes back after an unplug).
    std::string PtsPath() const;
    // Hangs up now and comes back under the same name after downMs.
    void Unplug(unsigned downMs);
    bool Plugged() const;

    ReaderMode Mode() const;
    std::string VersionLine() const;
    ReaderConfig Config() const;
    ReaderConfig SavedConfig() const;
    std::map<int, std::string> TagWords() const;
    std::vector<std::string> Database() const;
    std::vector<uint8_t> ReadFlash(uint32_t address, uint32_t len) const;
    // The most recent arrivals (at most some thousands), oldest first.
    std::vector<Arrival> Arrivals() const;
    // The command lines among them, in order.
    std::vector<std::string> ReceivedLines() const;
    unsigned RepliesSent() const;
    // The time the reader has taken before its replies so far (erase and start delays, --reply-delay-ms),
    // in ms: what a benchmark adds to the line time for its floor.
    uint64_t ReplyDelaysMs() const;
    void SetTagPresent(bool present);

  private:
    using Clock = std::chrono::steady_clock;

    // A reply waiting to go out; the action runs once it is out (or dropped).
    enum class AfterSend { kNone, kEnterBootloader, kStartApplication };
    struct Outgoing {
        std::vector<uint8_t> bytes;
        Clock::time_point due;
        bool holdsInput = true; // a command's reply: the reader reads nothing until it is out
        AfterSend after = AfterSend::kNone;
        size_t sent = 0;
    };

    bool OpenPty(std::string* error);
    void ClosePty();
    void Serve(const std::stop_token& stop);
    void ServeOnce(const std::stop_token& stop); // one poll() and what it brought; mutex_ not held
    bool Busy() const; // a command's reply is still to go out: the reader reads nothing meanwhile
    std::optional<Clock::time_point> NextDeadline() const;
    void HandleInput(const uint8_t* data, size_t n);
    // Paced input: notes that bytes wait on the line (now), and takes those whose line time has passed.
    void NoteWaitingInput(Clock::time_point now);
    void TakePacedInput(Clock::time_point now);
    void HandleLine(const std::string& line);
    void HandleFrame(const Frame& frame, const std::vector<uint8_t>& raw);
    void QueueReply(std::vector<uint8_t> bytes, unsigned delayMs, AfterSend after, bool frame);
    void QueueUnsolicited(const std::string& line);
    void SendDue();
    void RunAfterSend(AfterSend after);
    void EnterBootloader();
    void StartApplication();
    void TagReadTick();
    bool SaveState(); // false when the state file could not be written
    void RememberArrival(Arrival arrival);
    uint32_t LineBaud() const;
    std::chrono::nanoseconds ByteTime() const;
    std::string VersionLineLocked() const;

    VirtualReaderOptions options_;

    // One lock for everything the serving thread shares with callers.
    mutable std::mutex mutex_;
    int master_ = -1;
    int slave_ = -1; // held open so the master never sees a hang-up while no terminal is attached
    std::string ptsPath_;
    VirtualPortClaim claim_; // the port's name, held from Start to Stop (also while unplugged)
    ReaderMode mode_ = ReaderMode::kApplication;
    ReaderAppState app_;
    FlashModel flash_;
    std::unique_ptr<Bootloader> bootloader_;
    FrameAssembler frames_;
    std::string lineBuffer_;
    std::vector<uint8_t> pendingInput_; // read while busy, handled once the reply is out
    std::deque<Outgoing> outgoing_;
    Clock::time_point nextByteAt_{}; // paced output: no byte leaves before this (a full buffer's retry)
    // Paced output: the byte in flight is delivered when its last bit is on the line, outputByteAt_;
    // the one after it starts no earlier than outputLineFreeAt_.
    std::optional<Clock::time_point> outputByteAt_;
    Clock::time_point outputLineFreeAt_{};
    // Paced input, as a UART receives: a byte is complete one byte time after the previous one ended,
    // or after it arrived on an idle line. The batch in progress started at inputBatchStart_ and may be
    // taken from inputDue_ on; inputLineFreeAt_ is when the last byte taken was complete.
    std::optional<Clock::time_point> inputBatchStart_;
    Clock::time_point inputDue_{};
    Clock::time_point inputLineFreeAt_{};
    // Since when the terminal's buffer has been full while a reply waits (back-pressure).
    std::optional<Clock::time_point> outputStalledSince_;
    std::deque<Arrival> arrivals_; // the most recent kMaxArrivals
    unsigned replies_ = 0;
    unsigned frameReplies_ = 0;
    unsigned repliesSent_ = 0;
    uint64_t replyDelaysMs_ = 0;
    std::optional<Clock::time_point> unplugAt_;
    std::optional<Clock::time_point> replugAt_;
    std::optional<Clock::time_point> nextTagRead_;
    uint64_t tagReadCount_ = 0;
    SimLog log_;

    int wakeFd_ = -1; // eventfd: Stop() and Unplug() interrupt the poll
    WorkerThread thread_;
};

} // namespace ostrel::sim
