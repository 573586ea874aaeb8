// The update runner: one firmware update of the reader on one port, owning every rule of it. The image is
// checked for the target (read and parsed whole before the reader is touched), the port for a rate it
// cannot change (a raw TCP line refused before anything is sent), then the hand-over to the bootloader,
// the download worker and, after Start, the check that the new application answers VER before the reader
// counts as running it. Its end says where the reader was left and which processor a rerun names. Front
// ends (the update dialog, `ostrel flash`, the station's flash step, several sessions at once on different
// ports) only show its reports and map its outcome to their own texts and exit codes: the session never
// shows or prints anything.
#pragma once

#include "base/result.h"
#include "serial/serial_link.h"
#include "update/bootloader_handover.h"
#include "update/bootloader_link.h"
#include "update/download_thread.h"
#include "update/firmware_image.h"
#include "update/hex_image.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace ostrel {

enum class UpdateOutcome {
    Complete,                  // verified and started; the reader runs the new firmware
    Failed,                    // the worker gave up (UpdateEnd::download says where)
    Cancelled,                 // Stop was called before the update was done
    CannotOpenFile,            // the image file cannot be read whole; the reader was not touched
    ImageRejected,             // the image file is no usable image (UpdateEnd::image says why and
                               // where); the reader was not touched
    NoPortAccess,              // the port could not be opened or refused the line settings
    ConnectFailed,             // the bootloader never acknowledged Connect
    NoBootloaderCommunication, // the bootloader did not identify itself
    WrongTarget,               // the bootloader belongs to the other processor; nothing was erased
    WrongTargetFromVersion,    // the application's reply to "VER" names the other processor; "FLASH"
                               // was not sent and the application runs on
    NotStarted,                // the image was written, verified and started, but no application answered
                               // "VER" afterwards: the reader stayed in its bootloader
    UnexpectedReply,           // VER (or FLASH) came back as itself, from a line that echoes, or with the
                               // reader's error mark: refused, the application runs on
    LineNotRestored,           // the image was written, verified and started, but the port did not
                               // confirm the application's rate afterwards (UpdateEnd::lineError says
                               // why, naming the rate); VER was asked all the same
};

// Where an update left the reader.
enum class ReaderLeft {
    AsItWas,      // nothing was sent that moves the reader out of what it ran (a refusal before the
                  // hand-over, a wrong target from VER, a silent line, a stop before "FLASH")
    InBootloader, // "FLASH" was sent or a bootloader answered, and no new firmware was started: the
                  // reader waits in its bootloader for the next update
    NewFirmware,  // the update is complete and the new firmware was started
};

// What the session found out about the image file before the reader was touched.
struct ImageCheck {
    std::string path; // the file as the request named it
    // Why the file could not be read whole (the read's own Error: step, file, errno and the system's
    // words); nothing when it was read.
    std::optional<Error> unreadable;
    HexParseResult result = HexParseResult::Incomplete;
    size_t line = 0;   // the line of the record that decided a failure (lines end at CR LF, LF or CR)
    uint32_t crc = 0;  // the image CRC (Complete only)
    size_t blocks = 0; // blocks in sending order, held-back block and trailer included (Complete)

    // The file was read whole (its parse is then in result and line).
    bool opened() const { return !unreadable.has_value(); }
};

struct UpdateEnd {
    UpdateOutcome outcome = UpdateOutcome::Cancelled;
    // How the worker ended (Complete, Failed and a Cancelled worker); Stopped when it never ran.
    DownloadResult download = DownloadResult::Stopped;
    // LineNotRestored: the port's reason for refusing the application's line settings after Start (it
    // names the rate); nothing when the line went back or the worker never got that far.
    std::optional<Error> lineError;
    // A failed download whose port was lost: "connection to PORT lost: CAUSE".
    std::optional<Error> portLost;
    // Failed only: what the worker's last step met (the port gone, a silent or a refusing bootloader);
    // UpdateFailure and UpdateEndMessage name it.
    DownloadFault fault = DownloadFault::None;
    // NoPortAccess: why the port could not be used, when the port said (a rate the server did not confirm).
    std::optional<Error> portError;
    ReaderLeft reader = ReaderLeft::AsItWas;
    // The image file as checked: CannotOpenFile and ImageRejected say why with it.
    ImageCheck image;
    // The processor the update was meant for, and the application's reply to "VER" (empty when none
    // came): WrongTargetFromVersion says why with them.
    TargetProcessor target = TargetProcessor::Stm32F401;
    std::string versionReply;
    // Why the update was refused before anything was sent, where the outcome alone cannot say it (a line
    // whose rate cannot change: NoPortAccess with the fixed-rate check's reason).
    std::optional<Error> refusal;
    // The new application's answer to "VER" after Start (asked whenever Start went out).
    std::optional<std::string> versionAfter;
    // UnexpectedReply: the command ("VER" or "FLASH"), the line that came back for it, and whether that
    // line was the command itself (an echo).
    std::string unexpectedCommand;
    std::string unexpectedLine;
    bool echoed = false;
    // The processor a rerun must name: the one the bootloader's identification names, else target.
    TargetProcessor rerunTarget = TargetProcessor::Stm32F401;
    // The round trip measured on the link, in ms (0: not measured).
    uint32_t roundTripMs = 0;
};

struct UpdateRequest {
    // The firmware, read and parsed before; the error of a file that could not be read (its path as the
    // subject), which the session reports as CannotOpenFile through its one end.
    Result<SharedFirmwareImage> image{Error(ENOENT, "no file selected")};
    HandoverOptions handover;  // rates, target, bootloader mode, Vrox channel, waits
    bool binaryWrites = false; // the write form when the bootloader does not identify itself
    // How the front end names the download rate, for the refusal of a line whose rate cannot change
    // ("--download-baud", a recipe's "download-baud").
    std::string downloadOption = "--download-baud";
};

// Reports of a session. Each may be empty.
struct UpdateCallbacks {
    // On the thread calling Start: the image is usable and VER's reply (if any) names no other processor;
    // "FLASH" goes out next (or Connect, when no application answered).
    std::function<void()> handingOver;
    // On the thread calling Start: the bootloader acknowledged Connect at this tick count (ms).
    std::function<void(uint32_t connectedAtMs)> connected;
    // On the worker thread: progress in percent, and status codes (DownloadStatus).
    std::function<void(int percent)> progress;
    std::function<void(int code)> status;
    // On the worker thread: each stage of the download as it is passed (for traffic logs).
    std::function<void(const UpdateStage&)> stage;
    // How the update ended: called exactly once for every Start, whatever the end. On the thread calling
    // Start, before Start returns, when the update ended before the worker started (a refused image, a
    // failed hand-over, a Stop during the hand-over); else on the worker thread as its last call. Must
    // not call back into the session.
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

    // Checks the image for the target (refusing an unusable one before the reader is touched), hands
    // the reader over to its bootloader on the calling thread (blocking for a few seconds; a reply to
    // "VER" that names the other processor ends it before "FLASH") and starts the worker. Every end comes
    // through callbacks.ended, exactly once: before Start returns when the update ended before the worker
    // started (CannotOpenFile, ImageRejected, NoPortAccess, ConnectFailed, NoBootloaderCommunication,
    // WrongTarget, WrongTargetFromVersion, or Cancelled by a Stop from another thread), else from the
    // worker. Starting a running session is a programmer error.
    void Start(const UpdateRequest& request, UpdateCallbacks callbacks);
    // Ends the session: asks the worker to stop after its current pass (it then ends with Cancelled),
    // joins it and stops the download read thread. The owner calls it after ended, too, to release the
    // threads. While Start runs on another thread, only asks it to end. Never from a callback.
    void Stop();
    // From Start until the worker has ended.
    bool Running() const { return starting_ || worker_.Running(); }
    // What the last hand-over found out (valid once Start has returned).
    const HandoverResult& Handover() const { return handover_; }
    // What the worker had to repeat (DownloadWorker::Retries); all zero before it ran.
    DownloadRetries Retries() const { return worker_.Retries(); }
    // What the last Start found out about the image file (valid once Start has returned).
    const ImageCheck& Image() const { return image_; }
    // The bootloader link, for traffic output.
    BootloaderLink& Link() { return link_; }

  private:
    // Start up to the worker: the end when the update ended before it (for Start to report), nothing when
    // the worker runs and took callbacks.ended with it.
    std::optional<UpdateEnd> Begin(const UpdateRequest& request, UpdateCallbacks& callbacks);
    // After a complete download (on the worker thread): the application's receive thread back and "VER"
    // asked; its answer, or nothing when no application answered.
    std::optional<std::string> AskStartedApplication(const HandoverOptions& options, uint32_t roundTripMs);

    SerialLink& serial_;
    BootloaderLink link_;
    DownloadWorker worker_;
    HandoverResult handover_;
    ImageCheck image_;
    // Serialises Stop against itself and against the worker's start.
    std::mutex control_;
    std::stop_source stop_;
    std::atomic<bool> starting_{false};
};

// The line settings an update borrows the port with: the open port's own, or the link's settings record
// when the port's state cannot be read (unread then holds the port's reason).
struct LentLine {
    ComSettings settings;
    std::optional<Error> unread;
    bool live() const { return !unread.has_value(); }
};
LentLine LendLine(const SerialLink& serial);
// What the session reports of image for target: read, the parse's result and line, CRC and blocks.
ImageCheck CheckImage(const FirmwareImage& image, TargetProcessor target);
// The report of a file that could not be read: its path and the system's reason.
ImageCheck UnreadableImage(const std::string& path, const Error& why);
// Gives the port back after an update: purges it, applies settings and restarts the receive thread. The
// port's reason when it would not take the settings (the receive thread runs all the same, so that the
// next use of the port finds the cause).
Status GiveLineBack(SerialLink& serial, const ComSettings& settings);

} // namespace ostrel
