// The download worker: parses the image, then connects, erases, writes every block, verifies and
// starts the new firmware through the bootloader link, reporting progress and status as it goes.
#pragma once

#include "base/result.h"
#include "base/worker_thread.h"
#include "platform/com_settings.h"
#include "update/bootloader_link.h"
#include "update/firmware_image.h"
#include "update/hex_image.h"
#include "update/update_stage.h"
#include "update/update_timing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

enum class DownloadState : int { Idle = 0, Connect = 1, Erase = 2, Write = 3, Verify = 4, Start = 5 };

// Status codes the worker reports; the front ends turn them into the status line.
enum DownloadStatus : int {
    kStatusWaiting = 0, // 0 to 3: "Waiting for target" with 0 to 3 dots
    kStatusErasing = 4,
    kStatusProgramming = 5,
    kStatusVerifying = 6,
    kStatusComplete = 7,
    kStatusFailed = 8,
    kStatusStarting = 9,
    kStatusEraseFailed = 10,
    kStatusVerifyOk = 11,
    kStatusVerifyFailed = 13,
};

// The erase counts as this many blocks of progress, verify and start as kProgressTail.
inline constexpr uint64_t kProgressErase = 200;
inline constexpr uint64_t kProgressTail = 10;

// How the worker's run ended.
enum class DownloadResult {
    Complete,      // verified and started (status kStatusComplete)
    Stopped,       // the owner stopped it before it was done
    ConnectFailed, // the bootloader stopped answering: no ACK to any of the worker's Connects
    ImageRefused,  // the image text is not a usable image (status kStatusFailed)
    EraseFailed,   // kMaxAttempts erases unanswered or refused (status kStatusEraseFailed)
    WriteFailed,   // one block kMaxAttempts times unanswered or refused, or a reply that is no answer
    VerifyFailed,  // kMaxAttempts verifies unanswered or refused (status kStatusVerifyFailed)
};

// What the step that gave up last met, for a failed run: the port gone, the bootloader silent, or the
// bootloader answering and refusing. Decided from the link's own state and the last reply, never from
// how long anything took.
enum class DownloadFault {
    None,             // complete, stopped, a refused image, or a reply that is no answer
    Unplugged,        // the link saw the port go (DownloadEnd::portLost says how)
    StoppedAnswering, // the port is there, but the last frame got no reply at all
    Refused,          // the bootloader answered the last frame with NACK
};

struct DownloadEnd {
    DownloadResult result = DownloadResult::Stopped;
    DownloadFault fault = DownloadFault::None;
    // Complete only: the port's reason when it refused the application's line settings after Start.
    std::optional<Error> lineError;
    // A failed download whose port was lost meanwhile: the loss, which is the reason rather than the
    // bootloader's silence.
    std::optional<Error> portLost;
};

struct DownloadJob {
    SharedFirmwareImage image; // the firmware; the worker writes its parse for target
    TargetProcessor target = TargetProcessor::Stm32F401;
    bool binaryWrite = false;    // Write binary frames instead of Write text
    ComSettings applicationLine; // the line settings at the application baud rate, applied after Start
    UpdateWaits waits;           // the waits of the update (update_timing.h)
    uint32_t roundTripMs = 0;    // the bootloader's measured round trip: every reply window is widened by it
};

// How the worker reports. Each is called on the worker thread; a front end posts what it shows.
struct DownloadReports {
    std::function<void(int percent)> progress;
    std::function<void(int code)> status;
    std::function<void(const UpdateStage&)> stage;     // may be empty: nobody listens to the stages
    std::function<Status(const ComSettings&)> setLine; // applies line settings to the port: its reason
    std::function<void(const DownloadEnd&)> end;       // the last call of every run
};

// What an update had to repeat: blocks written more than once, and the extra Erase and Verify attempts.
// The bootloader's NACK or a lost reply makes the worker try again (up to kMaxAttempts).
struct DownloadRetries {
    unsigned blocks = 0; // blocks that took more than one Write
    unsigned erase = 0;  // Erase attempts after the first
    unsigned verify = 0; // Verify attempts after the first
    unsigned Total() const { return blocks + erase + verify; }
};

class DownloadWorker {
  public:
    explicit DownloadWorker(BootloaderLink& link);
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;
    // Stops a running worker first.
    ~DownloadWorker();

    // Starts the worker on job unless one runs; every report but stage must be set.
    void StartDownloadThread(DownloadJob job, DownloadReports reports);
    // Asks the worker to stop after its current pass and joins it; a worker that has not ended by
    // itself then ends with DownloadResult::Stopped. Returns at once without a worker.
    void Stop();
    bool Running() const { return thread_.Running(); }
    DownloadState State() const { return state_; }
    // What the last (or the running) run had to repeat so far. Any thread.
    DownloadRetries Retries() const {
        return {retriedBlocks_.load(), eraseRetries_.load(), verifyRetries_.load()};
    }

  private:
    void DownloadThread(std::stop_token stop);
    void Pass();
    void StopHere(DownloadResult result);
    // After a timeout or a refusal: counts another attempt and waits pauseMs before it, unless
    // kMaxAttempts are used up. False: the step has failed (also for any other reply).
    bool RetryAfter(unsigned pauseMs);
    void PostProgress();
    // The reply to a frame just sent. A frame the port would not send is answered by nothing: the step
    // repeats as after a silence, and the link keeps the port's reason for the step that gives up.
    BootloaderReply ReplyTo(const Status& sent, int windowMs);
    // A reply window of baseMs on this job's link.
    int Window(int baseMs) const;
    void ReportStage(const UpdateStage& stage);
    // Reports the write passes that end and begin at block index reached (an empty pass does both).
    void ReportPasses(size_t reached);

    BootloaderLink& link_;
    DownloadJob job_;
    DownloadReports reports_;
    std::atomic<DownloadState> state_{DownloadState::Idle};
    std::atomic<unsigned> retriedBlocks_{0};
    std::atomic<unsigned> eraseRetries_{0};
    std::atomic<unsigned> verifyRetries_{0};

    // Worker-thread state.
    // The blocks being written: the job's parse for its target (kept alive by job_.image), or an empty
    // image when the job has none.
    const HexImage* image_ = nullptr;
    std::optional<DownloadResult> result_; // set when the run has ended by itself
    std::optional<Error> lineError_;
    size_t nextBlock_ = 0;
    uint32_t bytesWritten_ = 0;
    uint64_t progress_ = 0;
    uint64_t total_ = 0;
    uint64_t step_ = 1;
    int attempt_ = 1;
    int connectTries_ = 0; // Connects sent in this run
    BootloaderReply lastWait_ = BootloaderReply::Ack;

    // Last: it joins the worker before the state above goes away.
    WorkerThread thread_;
};

} // namespace ostrel
