// A virtual Ostrel reader on a pseudo-terminal, served by one owned thread: it registers the pty's
// slave end as a virtual port (the terminal side opens it exactly as it opens a USB adapter), hands what
// the terminal sends to the reader behind the line (reader_device.h), sends the replies at the line's
// pace (uart_pacer.h), and pulls and puts back the plug. The thread blocks in poll() on the line and the
// platform wake signal, with a time-out only when a reply, a paced byte, an unplug or a tag read is due.
#pragma once

#include "base/worker_thread.h"
#include "platform/posix/virtual_port.h"
#include "platform/wake_signal.h"
#include "pty_line.h"
#include "reader_device.h"
#include "reader_options.h"
#include "sim_log.h"
#include "uart_pacer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace ostrel::sim {

class VirtualReader {
  public:
    // A reader as options describe it; nothing is opened until Start.
    explicit VirtualReader(VirtualReaderOptions options);
    VirtualReader(const VirtualReader&) = delete;
    VirtualReader& operator=(const VirtualReader&) = delete;
    // Stops serving (see Stop).
    ~VirtualReader();

    // Opens the log, loads the files the options name, claims the port's name, opens the pty and starts
    // serving; false with the reason in *error on failure. Returns true at once while serving.
    bool Start(std::string* error = nullptr);
    // Stops the serving thread and joins it, closes the pty and removes the port's link. Safe to call
    // twice.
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
    // The line is there (not unplugged, not stopped).
    bool Plugged() const;

    // Snapshots of the reader's state, taken under the serving lock (see ReaderDevice).
    ReaderMode Mode() const;
    std::string VersionLine() const;
    ReaderConfig Config() const;
    ReaderConfig SavedConfig() const;
    std::map<int, std::string> TagWords() const;
    std::vector<std::string> Database() const;
    std::vector<uint8_t> ReadFlash(uint32_t address, uint32_t len) const;
    // The most recent arrivals (at most ReaderDevice::kMaxArrivals), oldest first.
    std::vector<Arrival> Arrivals() const;
    // Waits until done holds for the arrivals (checked whenever the reader has served its line), up to
    // limitMs of real time; false when it did not hold in time. done is called under the serving lock.
    bool WaitForArrivals(const std::function<bool(const std::vector<Arrival>&)>& done, int limitMs) const;
    // The command lines among them, in order.
    std::vector<std::string> ReceivedLines() const;
    // Command replies that went out.
    unsigned RepliesSent() const;
    // The time the reader has taken before its replies so far (erase and start delays, --reply-delay-ms),
    // in ms: what a benchmark adds to the line time for its floor.
    uint64_t ReplyDelaysMs() const;
    // Whether "WD" finds a writable transponder in the field.
    void SetTagPresent(bool present);

  private:
    using Clock = std::chrono::steady_clock;

    // When the line goes and comes back.
    struct PlugSchedule {
        std::optional<PaceTime> unplugAt;
        std::optional<PaceTime> replugAt;
        std::chrono::milliseconds downFor{0};
    };
    // A terminal that does not read: when a full buffer may be tried again, and since when it is full.
    struct Backpressure {
        PaceTime retryAt{};
        std::optional<PaceTime> stalledSince;
    };

    Status OpenLine(); // the pty, published under the port's name
    void CloseLine();  // withdraws the link, closes the pty; what was on its way is lost
    void Serve(const std::stop_token& stop);
    void ServeOnce(const std::stop_token& stop); // one poll() and what it brought; mutex_ not held
    void ReadInput(PaceTime now);
    std::optional<PaceTime> NextDeadline() const;
    void RunSchedules(PaceTime now); // the unplug, the replug and unsolicited tag reads, when due
    // Paced input: notes that bytes wait on the line (at now), and takes those whose line time has passed.
    void NoteWaitingInput(PaceTime now);
    void TakePacedInput(PaceTime now);
    void SendDue();
    // The line time of one byte as the terminal has set the line; zero without --baud-pace.
    PaceDuration LineByteTime() const;

    const VirtualReaderOptions options_;

    // One lock for everything the serving thread shares with callers.
    mutable std::mutex mutex_;
    mutable std::condition_variable served_; // after each round of serving (arrivals may have changed)
    PtyLine line_;
    VirtualPortClaim claim_; // the port's name, held from Start to Stop (also while unplugged)
    SimLog log_;
    ReaderDevice device_;
    UartSender sender_;
    UartReceiver receiver_;
    Backpressure backpressure_;
    PlugSchedule plug_;
    std::optional<PaceTime> nextTagRead_;

    WakeSignal wake_; // Stop() and Unplug() end the serving thread's poll
    WorkerThread thread_;
};

} // namespace ostrel::sim
