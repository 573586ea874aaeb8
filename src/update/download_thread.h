// The download worker: reads and parses the image, then connects, erases, writes every block, verifies
// and starts the new firmware through the bootloader link, reporting progress and status as it goes.
#pragma once

#include "platform/com_settings.h"
#include "platform/event.h"
#include "update/bootloader_link.h"
#include "update/hex_image.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace ostrel {

// Names of the worker's events (diagnostics only).
inline constexpr const char* kEventDownloadRunning = "Download_ThreadEvent_Running";
inline constexpr const char* kEventDownloadExit = "Download_ThreadEvent_Exit";

enum class DownloadState : int { Idle = 0, Connect = 1, Erase = 2, Write = 3, Verify = 4, Start = 5 };

// Status codes the worker reports; the dialog turns them into the status line.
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

// Waits and pauses of the bootloader link, in milliseconds.
inline constexpr int kConnectWaitMs = 50;      // for the ACK to Connect in the worker
inline constexpr int kEraseWaitMs = 5000;      // for the ACK to Erase
inline constexpr int kWriteWaitMs = 2000;      // for the ACK to a block
inline constexpr int kVerifyWaitMs = 5000;     // for the ACK to Verify
inline constexpr int kStartWaitMs = 1000;      // after Start, before the line goes back to the application
inline constexpr unsigned kEraseRetryMs = 100; // between Erase attempts
inline constexpr unsigned kRetryMs = 200;      // between Write or Verify attempts
inline constexpr unsigned kPassMs = 5;         // after a pass whose last wait was answered
inline constexpr unsigned kQuietPassMs = 500;  // after a pass whose last wait timed out
inline constexpr int kMaxAttempts = 4;         // Erase, Write (per block) and Verify attempts
// The erase counts as this many blocks of progress, verify and start as kProgressTail.
inline constexpr uint64_t kProgressErase = 200;
inline constexpr uint64_t kProgressTail = 10;

struct DownloadJob {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose}; // the opened image file
    bool bootloaderMode = false;
    TargetProcessor target = TargetProcessor::Stm32F401;
    bool binaryWrite = false;    // Write binary frames instead of Write text
    ComSettings applicationLine; // the line settings at the application baud rate, applied after Start
};

// How the worker reports. Each is called on the worker thread and must only post to the dialog.
struct DownloadReports {
    std::function<void(int percent)> progress;
    std::function<void(int code)> status;
    std::function<void()> portError;                 // the line could not be switched back after Start
    std::function<void()> finished;                  // the worker is about to end (before end)
    std::function<void()> end;                       // the dialog should run StopDownload
    std::function<bool(const ComSettings&)> setLine; // applies line settings to the port
};

// The whole file's bytes, or nothing when it cannot be read whole.
std::optional<std::string> ReadWholeFile(std::FILE* file);

class DownloadWorker {
  public:
    explicit DownloadWorker(BootloaderLink& link);
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;
    ~DownloadWorker();

    // Starts the worker unless one exists.
    void StartDownloadThread(DownloadJob job, DownloadReports reports);
    // Sets the stop request (the worker finishes its current pass) and joins the worker.
    void Stop();
    bool Exists() const { return thread_.joinable(); }
    DownloadState State() const { return state_; }

  private:
    void DownloadThread();
    void Pass();
    void StopHere();
    // After a timeout or a refusal: counts another attempt and waits retryMs before it, unless
    // kMaxAttempts are used up. False: the step has failed (also for any other reply).
    bool RetryAfter(unsigned retryMs);
    void PostProgress();

    BootloaderLink& link_;
    DownloadJob job_;
    DownloadReports reports_;
    std::thread thread_;
    std::atomic<bool> stopRequest_{true};
    std::atomic<DownloadState> state_{DownloadState::Idle};
    Event evRunning_{kEventDownloadRunning};
    Event evExit_{kEventDownloadExit};

    // Worker-thread state.
    HexImage image_;
    size_t nextBlock_ = 0;
    uint32_t bytesWritten_ = 0;
    uint64_t progress_ = 0;
    uint64_t total_ = 0;
    uint64_t step_ = 1;
    int attempt_ = 1;
    BootloaderReply lastWait_ = BootloaderReply::Ack;
};

} // namespace ostrel
