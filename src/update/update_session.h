// One firmware update of the reader on one port: the image file, the hand-over to the bootloader and the
// download worker, ending with an outcome. Front ends (the update dialog, `ostrel flash`, several
// sessions at once on different ports) show its reports and map its outcome to their own texts and
// exit codes: the session never shows or prints anything.
#pragma once

#include "serial/serial_link.h"
#include "update/bootloader_handover.h"
#include "update/bootloader_link.h"
#include "update/download_thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace ostrel {

enum class UpdateOutcome {
    Complete,                  // verified and started; the reader runs the new firmware
    Failed,                    // the worker gave up (UpdateEnd::download says where)
    Cancelled,                 // Stop was called before the update was done
    CannotOpenFile,            // the image file cannot be read whole; the reader was not touched
    NoPortAccess,              // the port could not be opened or refused the line settings
    ConnectFailed,             // the bootloader never acknowledged Connect
    NoBootloaderCommunication, // the bootloader did not identify itself
    WrongTarget,               // the bootloader belongs to the other processor; nothing was erased
};

struct UpdateEnd {
    UpdateOutcome outcome = UpdateOutcome::Cancelled;
    // How the worker ended (Complete, Failed and a Cancelled worker); Stopped when it never ran.
    DownloadResult download = DownloadResult::Stopped;
    // Complete only: false when the port refused the application's line settings after Start.
    bool lineRestored = true;
};

struct UpdateRequest {
    std::string imagePath;     // the Intel HEX file
    HandoverOptions handover;  // rates, target, bootloader mode, Vrox channel
    bool binaryWrites = false; // the write form when the bootloader does not identify itself
};

// Reports of a session. Each may be empty.
struct UpdateCallbacks {
    // On the thread calling Start: the image is read, the port is taken next.
    std::function<void()> handingOver;
    // On the thread calling Start: the bootloader acknowledged Connect at this tick count (ms).
    std::function<void(uint32_t connectedAtMs)> connected;
    // On the worker thread: progress in percent, and status codes (DownloadStatus).
    std::function<void(int percent)> progress;
    std::function<void(int code)> status;
    // On the worker thread, as its last call: how the update ended. Must not call back into the session.
    std::function<void(const UpdateEnd&)> ended;
};

class UpdateSession {
  public:
    // serial: the link whose port the update borrows; it outlives the session.
    explicit UpdateSession(SerialLink& serial);
    UpdateSession(const UpdateSession&) = delete;
    UpdateSession& operator=(const UpdateSession&) = delete;
    // Stops a running update first. Must not run while Start runs on another thread.
    ~UpdateSession();

    // Reads the image, hands the reader over to its bootloader on the calling thread (blocking for a few
    // seconds) and starts the worker. Returns nothing when the worker runs: its end comes through
    // callbacks.ended. Returns the end at once (ended is not called) when the update ended before the
    // worker started: CannotOpenFile, NoPortAccess, ConnectFailed, NoBootloaderCommunication,
    // WrongTarget, or Cancelled by a Stop from another thread. Starting a running session is a
    // programmer error.
    std::optional<UpdateEnd> Start(const UpdateRequest& request, UpdateCallbacks callbacks);
    // Ends the session: asks the worker to stop after its current pass (it then ends with Cancelled),
    // joins it and stops the download read thread. The owner calls it after ended, too, to release the
    // threads. While Start runs on another thread, only asks it to end. Never from a callback.
    void Stop();
    // From Start until the worker has ended.
    bool Running() const { return starting_ || worker_.Running(); }
    // What the last hand-over found out (valid once Start has returned).
    const HandoverResult& Handover() const { return handover_; }
    // The bootloader link, for traffic output.
    BootloaderLink& Link() { return link_; }

  private:
    SerialLink& serial_;
    BootloaderLink link_;
    DownloadWorker worker_;
    HandoverResult handover_;
    // Serialises Stop against itself and against the worker's start.
    std::mutex control_;
    std::stop_source stop_;
    std::atomic<bool> starting_{false};
};

// The line settings an update borrows the port with: the open port's own, or the link's settings record
// when the port's state cannot be read (live false).
struct LentLine {
    ComSettings settings;
    bool live = false;
};
LentLine LendLine(const SerialLink& serial);
// Gives the port back after an update: purges it, applies settings and restarts the receive thread.
// Failures are left for the next use of the port to find.
void GiveLineBack(SerialLink& serial, const ComSettings& settings);

} // namespace ostrel
