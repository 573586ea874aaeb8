// The connection to the reader: one open port, one receive thread that turns the byte stream into line
// events for its sinks, the send, and the wait for a reply line that reader operations use. Owned by
// the main dialog (and by the command-line front end), borrowed by the firmware update while its
// receive thread is stopped. What the console shows is kept by a sink (the console log), not here.
#pragma once

#include "base/result.h"
#include "base/worker_thread.h"
#include "platform/clock.h"
#include "platform/com_settings.h"
#include "platform/serial_port.h"
#include "platform/wake_signal.h"
#include "serial/line_assembler.h"
#include "serial/line_sink.h"
#include "serial/port_address.h"
#include "serial/reconnect_backoff.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// How long a send may stall (flow control held off, a peer that stopped reading) before it fails, in ms,
// on top of twice the command's own line time.
inline constexpr uint64_t kSendStallMs = 2000;

class SerialLink {
  public:
    SerialLink() = default;
    // A link whose receive thread takes its pauses (the back-off between attempts to reopen a lost port,
    // the rests between reads) on clock, which outlives the link. The default is the system's clock.
    explicit SerialLink(Clock& clock) : clock_(&clock) {}
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;
    // Stops the receive thread and closes the port.
    ~SerialLink();

    // --- the port ---
    // The port's address as the user gave it ("ttyUSB0", "rfc2217://host:2217").
    std::string PortName() const;
    PortAddress Address() const;
    void SetPortAddress(PortAddress address);
    // The line settings applied on every open (the COM settings record). Read and replaced as a whole,
    // because the receive thread applies them when it reopens a lost port.
    ComSettings Settings() const;
    void SetSettings(const ComSettings& settings);
    // Opens the port at address (if none is open), purges it and applies the settings record. The
    // address becomes the link's either way. Fails with the system's or the network's error when the
    // port cannot be opened or refuses the settings (no port is open then), or with "invalid port name"
    // (code 0) for a local name that names no device.
    Status OpenComPort(const PortAddress& address);
    bool IsOpen() const;
    // Purges and closes the port (success without one). On failure the descriptor is released all the
    // same and the error says what close() reported.
    Status ClosePort();
    // Reads the open port's state into settings. Fails with ENODEV without a port, else with the port's
    // reason (settings is then as it was).
    Status GetCommState(ComSettings& settings) const;
    // Applies settings to the open port. Fails with ENODEV without a port, else with the driver's reason
    // (a rate the network server did not confirm, settings the device refuses).
    Status SetCommState(const ComSettings& settings);
    // Holds the open port's line in its break state for durationMs (see SerialPort::SendBreak). Fails
    // with ENODEV without a port, else with the port's reason.
    Status SendBreak(int durationMs);
    // The open port for a borrower that has stopped the receive thread (the firmware update).
    SerialPort* Port();
    // What the open port can do (change its rate, its line settings...); nothing without a port.
    std::optional<PortCapabilities> Capabilities() const;
    // How often the port was lost since the link was made, and why the last time ("connection to PORT
    // lost: CAUSE", step kStepPortLost); a default Error before the first loss.
    uint64_t PortLosses() const;
    // The bytes the open port received that no line event came of yet (0 without a port). Once the
    // receive thread has stopped, these are what closing the port drops unread: a front end says how
    // many a reader that kept talking left behind.
    uint64_t UnreadBytes() const;
    Error LastLoss() const;

    // --- the receive thread ---
    // Starts the receive thread unless it runs already. Throws std::system_error when the system cannot
    // create a thread.
    void StartReceiveThread();
    // Asks the thread to stop (its stop token, and the wake signal that ends its wait in poll()) and
    // joins it: once this returns nothing reads the port and no sink is called from the thread. Returns
    // at once without a thread. Not callable from a sink.
    void StopReceiveThread();
    // True from StartReceiveThread until StopReceiveThread (or the destructor).
    bool ReceiveThreadRunning() const;

    // --- line events ---
    // Attaches sink: from now on it sees every line event, on the receive thread. Attaching a sink
    // twice is a programmer error.
    void AddSink(LineSink& sink);
    // Detaches sink; once this returns the sink is not being called and never will be again. Must not
    // be called from inside a sink.
    void RemoveSink(LineSink& sink);
    // Called on the receive thread with each completed line (without its CR), after the sinks and
    // before a waiter wakes, for traffic output. May be set or cleared at any time.
    void SetLineCallback(std::function<void(const std::string&)> callback);
    // Called when the link drops a lost port or opens it again by name (on the receive thread, or on
    // the thread of a send that found the port lost), so that a display can follow without polling.
    // Not called for the owner's own OpenComPort and ClosePort. May be set or cleared at any time;
    // must not call back into the link.
    void SetOpenStateCallback(std::function<void()> callback);

    // --- sending and waiting ---
    // Writes command as it stands, after dropping any partial line. A command that is not printable
    // ASCII ending in its line end (base/wire_text.h) is refused with code EINVAL and nothing is
    // written. A lost port is reopened once by its address first, but only while the receive thread
    // runs: a port is never open without the thread that reads its replies. Fails with the loss
    // ("connection to PORT lost: CAUSE", step kStepPortLost) when the port is gone and cannot be opened
    // again, with ENOTCONN ("PORT is not connected") when no port is open and none is opened here, with
    // the errno of a failed write (the remaining bytes are still tried),
    // or, with code 0, when the driver reported line errors (framing, parity, overrun, break) before the
    // send: the command has been written then, but the line was not clean.
    Status SendToReader(std::string_view command);
    // The console's hex input: characters U+0000..U+00FF, each written as the byte of its code point,
    // with no check of the command language (the technician's explicit way to send any byte); else as
    // SendToReader.
    Status SendRawBytes(std::string_view characters);
    // The stall part of every later send's deadline (kSendStallMs unless changed): tests of a peer that
    // never reads set a short one instead of waiting out two seconds.
    void SetSendStallLimit(uint64_t stallMs) { sendStallMs_ = stallMs; }
    // Waits up to timeoutMs for a reply line completed after the last SendToReader and returns the
    // newest completed line (without its CR); nullopt when none came in time. The LF that ends the
    // previous reply never ends this wait, and a line that arrived before the wait began counts. The
    // send point is the count of lines the receive thread has assembled when the command is written, so
    // a line already taken in but still being handed to the sinks is never the reply to this command.
    // A loss of the port since the send began ends the wait at once (LossSinceSend says so).
    std::optional<std::string> WaitForReply(int timeoutMs);
    // The same wait for the first line completed after the last SendToReader that accepts takes (the
    // reply's form: a tag read that arrives meanwhile is no reply). accepts runs under the link's lock
    // and must only look at the line. Lines of another form are passed over and the wait goes on; the
    // last of them is left in *other (when given) for a caller that says what came instead.
    std::optional<std::string> WaitForReply(int timeoutMs,
                                            const std::function<bool(std::string_view)>& accepts,
                                            std::optional<std::string>* other = nullptr);
    // The newest completed line (without its CR), empty before the first. At most kMaxLineLength.
    std::string LastLine() const;
    // Number of lines completed so far (each CR counts).
    uint64_t LineCount() const;
    // Waits up to timeoutMs until at least count lines have been completed (LineCount) and returns the
    // newest line then; nullopt when they did not come in time. A caller that numbers the replies it
    // expects pairs each with its command even when a slow reader answers after the next was sent.
    // A loss of the port while it waits ends the wait at once with nullopt (a loss before it began
    // does not: the port may be back, as after a reader's restart).
    std::optional<std::string> WaitForLineCount(uint64_t count, int timeoutMs);
    // The loss ("connection to PORT lost: CAUSE") when the port was lost since the last send began
    // (what was sent then is never answered); nullopt while it was not.
    std::optional<Error> LossSinceSend() const;

  private:
    class PortChange; // the port's lock taken exclusively, the receive thread stepping aside
    void ReceiveThread(std::stop_token stop);
    // Blocks until the wake signal is set (then clears it) or timeoutMs passes (kWaitNoLimit: no limit).
    void WaitForWake(int timeoutMs);
    // Assembles one byte and hands its event on; the kind of that event.
    LineEventKind HandleByte(uint8_t byte);
    void Deliver(const LineEvent& event);
    // Drops the lost port (cause: why it was found lost) and opens it again by its address; false when
    // it cannot be opened yet. A port found gone for the first time is counted as a loss.
    bool ReopenAfterLoss(bool fromReceiveThread, const Error& cause);
    void NotifyOpenState();
    Status OpenLocked(const PortAddress& address); // portMutex_ held exclusively
    Status Send(std::string_view bytes);           // SendToReader after its check; SendRawBytes
    Status WriteCommand(std::string_view command, uint32_t lineErrors); // portMutex_ held shared

    // The port: shared for use (poll, read, write, state), exclusive to open, close or replace it.
    mutable std::shared_mutex portMutex_;
    PortAddress address_;
    ComSettings settings_;
    std::unique_ptr<SerialPort> port_;
    uint64_t losses_ = 0;
    Error lastLoss_;
    // The receive thread's pause between attempts to open a lost port again.
    ReconnectBackoff reconnect_;
    Clock* clock_ = &SystemClock(); // the receive thread's pauses

    // The assembler and the reply state the receive thread and a waiter share.
    mutable std::mutex mutex_;
    std::condition_variable lineCv_;
    LineAssembler assembler_;
    std::string lastLine_;
    // The newest completed lines (at most kRecentLines), for a wait that looks for its reply's form
    // among the lines that came after its command.
    std::deque<std::string> recentLines_;
    uint64_t assembledLines_ = 0; // lines the assembler completed
    uint64_t publishedLines_ = 0; // of those, lines the sinks have seen (a waiter wakes on these)
    uint64_t sentAtLine_ = 0;
    uint64_t lossesSeen_ = 0;   // losses of the port, counted under this lock for the waits
    uint64_t lossesAtSend_ = 0; // lossesSeen_ when the last send began
    std::atomic<uint64_t> sendStallMs_{kSendStallMs};

    // Held while sinks are called, so that removing one waits for a call in progress.
    std::mutex sinkMutex_;
    std::vector<LineSink*> sinks_;
    std::function<void(const std::string&)> onLine_;
    std::mutex openStateMutex_; // guards onOpenState_
    std::function<void()> onOpenState_;

    // Ends the receive thread's wait in poll() for a stop request and for a change of the port (opened,
    // closed, replaced, its settings); the thread never wakes on its own while the line is quiet.
    WakeSignal wake_;
    std::atomic<int> portChanges_{0}; // changes of the port waiting for or holding its lock
    // Declared last: its destructor stops and joins the thread before anything it uses goes away.
    WorkerThread receiver_;
};

} // namespace ostrel
