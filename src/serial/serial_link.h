// The connection to the reader: one open port, one receive thread that assembles reply lines, the
// texts the console shows, and the wait that reader operations use. Owned by the main dialog (and by
// the command-line front end), borrowed by the firmware update while its receive thread is stopped.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/com_settings.h"
#include "platform/event.h"
#include "platform/serial_port.h"

namespace ostrel {

// Names of the receive thread's events (diagnostics only: events are private to this process).
inline constexpr const char* kEventPause = "COM_ASB_Read_ThreadEvent_Pause";
inline constexpr const char* kEventExit = "COM_ASB_Read_ThreadEvent_Exit";
inline constexpr const char* kEventCr = "COM_ASB_Read_ThreadEvent_CR";
inline constexpr const char* kEventError = "COM_ASB_Read_ThreadEvent_ERROR";
inline constexpr const char* kEventCrCompanion = "hCOM_ASB_Read_ThreadEvent_CR";
inline constexpr const char* kEventErrorCompanion = "hCOM_ASB_Read_ThreadEvent_ERROR";

// The receive text is trimmed at its front so that it stays within this many characters.
inline constexpr size_t kReceiveTextLimit = 7680;
// A line keeps at most this many characters (the buffer holds them plus a terminating zero).
inline constexpr size_t kMaxLineLength = 254;
// SendToReader's result when there is no usable port.
inline constexpr int32_t kSendNoPort = -1;

class SerialLink {
public:
    SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;
    // Stops the receive thread and closes the port.
    ~SerialLink();

    // --- the port ---
    std::string PortName() const;
    void SetPortName(std::string name);
    // The line settings applied on every open (the COM settings record). Read and replaced as a whole,
    // because the receive thread applies them when it reopens a lost port.
    ComSettings Settings() const;
    void SetSettings(const ComSettings& settings);
    // Opens the named port (if none is open), purges it and applies the settings record; true when a
    // usable port is open afterwards. The port name becomes name.
    bool OpenComPort(const std::string& name);
    bool IsOpen() const;
    // Purges and closes the port. False when closing failed: the port then stays as it was.
    bool ClosePort();
    // Reads the open port's state into settings; false with no port or on failure.
    bool GetCommState(ComSettings& settings) const;
    // Applies settings to the open port; false with no port or when the driver refuses them.
    bool SetCommState(const ComSettings& settings);
    // The open port for a borrower that has stopped the receive thread (the firmware update).
    SerialPort* Port();
    // The system's text for the last failed open or state call.
    std::string LastErrorText() const;

    // --- the receive thread ---
    bool StartReceiveThread();
    // Pauses the thread, resets the events, lets it exit and joins it. Returns at once without a thread.
    bool StopReceiveThread();
    bool ReceiveThreadRunning() const;

    // --- sending and waiting ---
    // Writes command one byte per character (the low byte of each UTF-8 decoded character), after
    // discarding any partial line and resetting the end-of-reply events. 0 on success; the line-error
    // mask when errors were pending; errno of a failed write; kSendNoPort without a usable port.
    int32_t SendToReader(std::string_view command);
    // Waits up to timeoutMs for a reply line completed after the last SendToReader. The LF that ends
    // the previous reply never ends this wait, and a line that arrived before the wait began counts.
    bool WaitForReply(int timeoutMs);
    // Resets the end-of-reply event and its companion (after a successful wait).
    void ResetReplyEvents();
    Event& EndOfReplyEvent() { return evCr_; }
    // Number of lines completed so far (each CR counts).
    uint64_t LineCount() const;

    // --- line assembly (called by the receive loop; public so tests can feed bytes) ---
    void HandleReceivedByte(uint8_t byte);

    // --- texts shared with the console (each read is a copy taken under the lock) ---
    std::string ReplyText() const;
    std::string ReceiveText() const;
    void SetReceiveText(std::string text);
    std::string ReceiveByteProtocol() const;
    std::string ProcessingTimeText() const;
    std::string TransmitByteProtocol() const;
    void SetTransmitByteProtocol(std::string text);
    // Formats text as "%02X" per character (low byte of each character).
    static std::string ByteProtocol(std::string_view text);

    void SetSendStartTime(uint32_t ticks);
    void SetDisplayPaused(bool paused);
    bool DisplayPaused() const;
    void SetLogProcessingTime(bool on);
    bool LogProcessingTime() const;

    // Called on the receive thread after each line end (and each LF after it): the host posts its
    // receive-update message from here. Both callbacks may be set or cleared at any time.
    void SetReceiveUpdateCallback(std::function<void()> callback);
    // Called on the receive thread with each completed line (without its CR), for command-line
    // traffic output.
    void SetLineCallback(std::function<void(const std::string&)> callback);
    // Turns the short pauses after a line end and after a discarded byte off (fuzzing feeds bytes
    // without a line behind them) or back on.
    void SetPacing(bool on) { pacing_ = on; }
    // Replaces the tick source (tests: a wrapped tick count).
    void SetTickSource(std::function<uint32_t()> ticks);

private:
    void ReceiveThread();
    // The line state machine without the pause after a discarded byte; true when the byte was
    // discarded (the caller decides when to pause).
    bool AssembleByte(uint8_t byte);
    bool ReopenAfterLoss();
    bool OpenLocked(const std::string& name); // portMutex_ held exclusively
    int32_t WriteCommand(std::shared_lock<std::shared_mutex>& held, std::string_view command, int32_t result);
    uint32_t Now() const;
    void NotifyUpdate();

    // The port: shared for use (poll, read, write, state), exclusive to open, close or replace it.
    mutable std::shared_mutex portMutex_;
    // The line buffer, the texts and the counters the two threads share.
    mutable std::mutex mutex_;
    std::condition_variable lineCv_;
    std::string portName_;
    ComSettings settings_;
    std::unique_ptr<SerialPort> port_;
    std::string lastError_;

    std::array<char, kMaxLineLength + 1> line_{};
    size_t fill_ = 0;
    bool lineEnd_ = false;
    std::string replyText_;
    std::string receiveText_;
    std::string receiveByteProtocol_;
    std::string processingTimeText_;
    std::string transmitByteProtocol_;
    uint32_t sendStartTime_ = 0;
    bool displayPaused_ = false;
    bool logProcessingTime_ = false;
    uint64_t lineCount_ = 0;
    uint64_t sentAtLine_ = 0;

    std::thread thread_;
    std::atomic<bool> exitRequest_{true};
    std::atomic<bool> pauseRequest_{false};
    std::atomic<bool> pacing_{true};
    Event evPause_{kEventPause};
    Event evExit_{kEventExit};
    Event evCr_{kEventCr};
    Event evError_{kEventError};
    Event evCrCompanion_{kEventCrCompanion};
    Event evErrorCompanion_{kEventErrorCompanion};

    // Callbacks may be replaced while the thread runs; it takes a reference under mutex_.
    std::shared_ptr<const std::function<void()>> onUpdate_;
    std::shared_ptr<const std::function<void(const std::string&)>> onLine_;
    std::function<uint32_t()> ticks_;
};

} // namespace ostrel
