// The reader behind the line: takes the bytes the terminal sent, runs the reader application or its
// bootloader on them, and queues what it answers with the time each answer is due, the fault plan
// applied. It owns no descriptor and reads no clock: the serving loop passes the line rate and the time
// in, sends what is queued at the line's pace, and reports each reply once it is out. Not thread-safe:
// the serving loop calls it under its one lock.
#pragma once

#include "base/result.h"
#include "bootloader.h"
#include "fault_plan.h"
#include "flash_model.h"
#include "reader_app.h"
#include "reader_options.h"
#include "sim_log.h"
#include "uart_pacer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::sim {

enum class ReaderMode { kApplication, kBootloader };

// A command line or frame as it arrived, with the line rate set at that moment.
struct Arrival {
    bool frame = false;
    std::string line; // the command line (application)
    uint8_t code = 0; // the frame's code (bootloader)
    uint32_t baud = 0;
};

// What the reader does once a reply is out (or dropped).
enum class AfterSend { kNone, kEnterBootloader, kStartApplication, kHangUp };

// A reply waiting to go out.
struct Outgoing {
    std::vector<uint8_t> bytes; // empty: nothing goes out (a dropped reply, a restart), only the wait
    PaceTime due;               // no byte of it leaves before this
    bool holdsInput = true;     // a command's reply: the reader reads nothing until it is out
    AfterSend after = AfterSend::kNone;
    size_t sent = 0; // bytes of it written so far
};

class ReaderDevice {
  public:
    // The reader options describe, its flash holding the factory image, in the mode it starts in. log
    // receives its traffic and notes and must outlive it.
    ReaderDevice(const VirtualReaderOptions& options, SimLog& log);
    ReaderDevice(const ReaderDevice&) = delete;
    ReaderDevice& operator=(const ReaderDevice&) = delete;
    ~ReaderDevice();

    // Readies the bootloader and loads the database file and the state file the options name (a state
    // file that does not exist yet is no error). The error says which file and why.
    Status Prepare();

    // Bytes the terminal sent, received at line rate baud at now. In the bootloader, what follows a frame
    // that gets a reply waits until the reply is out (ReceivePending).
    void Receive(std::span<const uint8_t> data, uint32_t baud, PaceTime now);
    // Takes the input held back while busy, once nothing holds it any more. True when there was some.
    bool ReceivePending(uint32_t baud, PaceTime now);
    // A command's reply (or a restart) is still to go out: the reader reads nothing meanwhile.
    bool Busy() const;
    // The reply to go out next, oldest first; nullptr when none waits. The loop advances its `sent`.
    Outgoing* Next();
    const Outgoing* Next() const;
    // The reply Next gave is out (or lost) at line rate baud: logs it, counts it, and does what was to
    // follow it (a restart queues its own wait from now).
    void Delivered(uint32_t baud, PaceTime now);
    // The line went: replies not yet out, held-back input and partial lines or frames are lost.
    void LineLost();
    // One unsolicited tag read, while the application runs: its line is queued at now and, with the
    // database switched on, a record is added to a database that is not full.
    void TagRead(PaceTime now);

    // True once (then false again) when a fault asked for the line to hang up now; the serving loop
    // pulls the plug.
    bool TakeHangUp() { return std::exchange(hangUpDue_, false); }

    // The faults the reader injects (the unplug schedule is the serving loop's to carry out).
    const FaultPlan& Faults() const { return faults_; }
    ReaderMode Mode() const { return mode_; }
    // The line "VER" answers: firmware, processor and the CRC of the image in flash.
    std::string VersionLine() const;
    // The configuration the reader runs with, and the one "VSAVE" kept.
    const ReaderConfig& Config() const { return app_.config; }
    const ReaderConfig& SavedConfig() const { return app_.saved; }
    // The words "WD" wrote to the transponder, by word number.
    const std::map<int, std::string>& TagWords() const { return app_.tagWords; }
    // The database's record lines, oldest first, as "SL" lists them.
    const std::vector<std::string>& Database() const { return app_.database; }
    // len bytes of flash from address (0xFF outside the part).
    std::vector<uint8_t> ReadFlash(uint32_t address, uint32_t len) const { return flash_.Read(address, len); }
    // The most recent arrivals (at most kMaxArrivals), oldest first.
    const std::deque<Arrival>& Arrivals() const { return arrivals_; }
    // Command replies that went out (dropped ones and unsolicited lines not counted).
    unsigned RepliesSent() const { return repliesSent_; }
    // The time the reader has taken before its replies so far, in ms.
    uint64_t ReplyDelaysMs() const { return replyDelaysMs_; }
    // Whether "WD" finds a writable transponder in the field.
    void SetTagPresent(bool present) { app_.tagPresent = present; }

    // Arrivals kept for inspection: the most recent ones, so a flood of lines cannot grow memory
    // without bound.
    static constexpr size_t kMaxArrivals = 10000;

  private:
    // A complete command line (application) or frame (bootloader): noted, logged and answered.
    void HandleLine(const std::string& line, uint32_t baud, PaceTime now);
    void HandleFrame(const Frame& frame, const std::vector<uint8_t>& raw, uint32_t baud, PaceTime now);
    // Queues a command's reply due delayMs from now, after the fault plan has decided its fate.
    void QueueReply(std::vector<uint8_t> bytes, unsigned delayMs, AfterSend after, bool frame, PaceTime now);
    void RunAfterSend(AfterSend after, PaceTime now);
    // Switches to mode; the restart's own time is queued as a wait that holds input.
    void Restart(ReaderMode mode, PaceTime now);
    bool SaveState(); // false when the state file could not be written
    void RememberArrival(Arrival arrival);

    const VirtualReaderOptions options_;
    SimLog& log_;
    FaultPlan faults_;
    FlashModel flash_;
    std::unique_ptr<Bootloader> bootloader_;
    ReaderMode mode_ = ReaderMode::kApplication;
    ReaderAppState app_;
    FrameAssembler frames_;             // the bootloader's frame in progress
    std::string lineBuffer_;            // the application's command line in progress
    std::vector<uint8_t> pendingInput_; // read while busy, handled once the reply is out
    std::deque<Outgoing> outgoing_;
    std::deque<Arrival> arrivals_;
    unsigned repliesSent_ = 0;
    uint64_t replyDelaysMs_ = 0;
    bool identified_ = false; // the bootloader has answered Identify (for silentAfterIdentify)
    uint64_t tagReadCount_ = 0;
    unsigned commandLines_ = 0; // command lines received (for hangUpOnCommand)
    bool hangUpDue_ = false;    // see TakeHangUp
};

} // namespace ostrel::sim
