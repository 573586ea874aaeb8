// The bootloader link: sending frames on the borrowed port, the download receive thread that recognises
// reply frames, and the wait for a reply. Used from the dialog thread during the connection set-up and
// from the download worker afterwards; never from both at once.
#pragma once

#include "base/result.h"
#include "base/worker_thread.h"
#include "platform/event.h"
#include "platform/serial_port.h"
#include "platform/wake_signal.h"
#include "update/bootloader_frame.h"
#include "update/bootloader_reply.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace ostrel {

// Names of the download receive thread's events (diagnostics only).
inline constexpr const char* kEventDownloadNack = "COM_Download_Read_ThreadEvent_NACK";
inline constexpr const char* kEventDownloadAck = "COM_Download_Read_ThreadEvent_ACK";
inline constexpr const char* kEventDownloadData = "COM_Download_Read_ThreadEvent_DATA";
inline constexpr const char* kEventDownloadError = "COM_Download_Read_ThreadEvent_ERROR";

// What a wait for a bootloader reply ended with. The first three are in the order the events are
// waited on, so that a NACK wins over an ACK that arrived in the same wait.
enum class BootloaderReply { Nack, Ack, Data, Timeout, Failed };

class BootloaderLink {
  public:
    // port: the borrowed port as it stands now (null when there is none).
    explicit BootloaderLink(std::function<SerialPort*()> port);
    BootloaderLink(const BootloaderLink&) = delete;
    BootloaderLink& operator=(const BootloaderLink&) = delete;
    ~BootloaderLink();

    // Starts the download receive thread (if it is not running) after clearing the receive state.
    void StartDownloadReadThread();
    // Lets the thread end, joins it and resets the receive events. Returns at once without a thread.
    void StopDownloadReadThread();
    bool ReadThreadRunning() const { return thread_.Running(); }

    // Empties the receive buffer, purges the port, resets the reply events and writes the frame in one
    // go (one transfer on a USB adapter). Fails with ENODEV when there is no port, or with the error of
    // the failed write. Callers may leave a failure to the missing reply: the waiting step repeats.
    Status SendBootloaderFrame(const Frame& frame);
    Status SendBootloaderCommand(uint8_t code);
    Status SendEraseCommand(uint8_t count, uint8_t first);
    Status SendWriteCommand(const ImageBlock& block, bool binary);
    Status SendVerifyCommand(uint32_t firstAddress, uint32_t endAddress);

    // Waits up to timeoutMs for a reply frame to the last frame sent.
    BootloaderReply WaitForBootloaderReply(int timeoutMs);

    // The text of the last DATA reply (the bootloader's identification).
    std::string IdentificationText() const;
    void ClearIdentification();

    // Takes bytes read from the port (called by the receive thread; public so tests can feed bytes).
    void HandleDownloadBytes(const uint8_t* bytes, size_t count);

    // Purges the borrowed port (nothing without one).
    void Purge();
    // The loss of the borrowed port, once the receive thread or a send found it gone ("connection to
    // PORT lost: CAUSE"); nothing while the port answers. A lost port stays lost for this link: the
    // borrowed port is not replaced while the update runs.
    std::optional<Error> PortLost() const;

    // Called with every frame written and every reply recognised (for traffic output); optional.
    void SetTrafficCallback(std::function<void(bool sent, const Frame& frame)> callback);

  private:
    void DownloadReadThread(std::stop_token stop);
    void HandleLocked(const uint8_t* bytes, size_t count);
    void ResetReplyEvents();

    std::function<SerialPort*()> port_;
    // Guards the receive buffer and the identification text; the receive thread holds it while it reads
    // and evaluates, so a send that empties the buffer never meets bytes read before its purge.
    mutable std::mutex mutex_;
    ReplyAssembler assembler_;
    std::string identification_;
    std::optional<Error> lost_; // see PortLost
    std::function<void(bool, const Frame&)> traffic_;

    Event evNack_{kEventDownloadNack};
    Event evAck_{kEventDownloadAck};
    Event evData_{kEventDownloadData};
    Event evError_{kEventDownloadError};
    // Ends the receive thread's wait in poll() when it is asked to stop; it never wakes on its own
    // while the line is quiet.
    WakeSignal wake_;
    // Last: it joins the read thread before the state above goes away.
    WorkerThread thread_;
};

} // namespace ostrel
