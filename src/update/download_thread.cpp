/*
 * Runs an update on a worker thread as a state machine, one step per Pass: Connect, Erase, Write
 * once per block, Verify, then Start. DownloadThread resets the run's state, checks the image and
 * loops over Pass until a step sets result_ through StopHere or a stop is requested; it then
 * derives the fault and makes the end report. RetryAfter decides whether a timed-out or refused
 * step repeats. Every report is called on the worker thread, and only the retry counters and
 * state_ are atomic for other threads.
 */
#include "update/download_thread.h"

#include "platform/ticks.h"

namespace ostrel {

namespace {

// Pauses around state changes and failures.
constexpr unsigned kIdleMs = 10;
constexpr unsigned kShortMs = 5;
constexpr unsigned kVerifiedMs = 200; // after the ACK to Verify, before Start
// Waiting statuses cycle through this many texts.
constexpr int kWaitingTexts = 4;

} // namespace

DownloadWorker::DownloadWorker(BootloaderLink& link) : link_(link) {}

DownloadWorker::~DownloadWorker() {
    Stop();
}

// Join collects a run that ended by itself before job_ and reports_ are replaced, so no old thread
// still reads them.
void DownloadWorker::StartDownloadThread(DownloadJob job, DownloadReports reports) {
    if (thread_.Running()) {
        return;
    }
    thread_.Join(); // a run that ended by itself
    job_ = std::move(job);
    reports_ = std::move(reports);
    thread_.Start([this](std::stop_token stop) { DownloadThread(std::move(stop)); });
}

// The thread checks the stop only between passes, so this can wait for a whole pass, reply window
// included.
void DownloadWorker::Stop() {
    thread_.RequestStop();
    thread_.Join();
}

// A set result_ ends DownloadThread's loop after the current pass.
void DownloadWorker::StopHere(DownloadResult result) {
    result_ = result;
    state_ = DownloadState::Idle;
}

// attempt_ 1 is the first try, so a step gets kMaxAttempts tries in all; Data or Failed replies
// never repeat.
bool DownloadWorker::RetryAfter(unsigned pauseMs) {
    const bool retryable = lastWait_ == BootloaderReply::Timeout || lastWait_ == BootloaderReply::Nack;
    if (!retryable || attempt_ >= kMaxAttempts) {
        return false;
    }
    switch (state_.load()) {
    case DownloadState::Write:
        // Counted once per block, at its first repeat.
        if (attempt_ == 1) {
            ++retriedBlocks_;
        }
        break;
    case DownloadState::Erase:
        ++eraseRetries_;
        break;
    case DownloadState::Verify:
        ++verifyRetries_;
        break;
    default:
        break;
    }
    ++attempt_;
    Sleep(pauseMs);
    return true;
}

// Every per-run field is reset here, so a second run on the same worker starts from block 0 with
// zero counters.
void DownloadWorker::DownloadThread(std::stop_token stop) {
    // The pass pauses and reply waits are on the line's critical path: no slack added to them.
    UseFineTimerSlack();
    state_ = DownloadState::Idle;
    result_.reset();
    lineError_.reset();
    nextBlock_ = 0;
    bytesWritten_ = 0;
    progress_ = 0;
    attempt_ = 1;
    connectTries_ = 0;
    lastWait_ = BootloaderReply::Ack;
    retriedBlocks_ = 0;
    eraseRetries_ = 0;
    verifyRetries_ = 0;

    static const HexImage kNoImage;
    image_ = job_.image ? &job_.image->For(job_.target) : &kNoImage;
    if (image_->result != HexParseResult::Complete) {
        reports_.status(kStatusFailed);
        Sleep(kIdleMs);
        result_ = DownloadResult::ImageRefused;
    } else {
        // step_ is at least 2 because the erase adds 200, so the modulo in PostProgress never
        // divides by 0. Example with 1000 blocks: total_ is 1210 and step_ is 12.
        total_ = image_->blocks.size() + kProgressErase + kProgressTail;
        step_ = (image_->blocks.size() + kProgressErase) / 100;
        state_ = DownloadState::Connect;
        reports_.status(kStatusWaiting);
        while (!result_ && !stop.stop_requested()) {
            Pass();
            // The pass that ended the run has said its last word (100 after Start): a share posted now
            // would take the bar back below it.
            if (result_) {
                break;
            }
            PostProgress();
            // After a silence the next pass waits the longer quiet pause.
            Sleep(lastWait_ == BootloaderReply::Timeout ? job_.waits.quietPassMs : kPassMs);
        }
    }

    image_ = nullptr;
    job_.image.reset();
    state_ = DownloadState::Idle;
    DownloadEnd end;
    // No result_ here means the loop left on a stop request.
    end.result = result_.value_or(DownloadResult::Stopped);
    end.lineError = lineError_;
    // Only a failed run gets a fault; a refused image or a Data or Failed reply leaves None.
    if (end.result != DownloadResult::Complete && end.result != DownloadResult::Stopped) {
        end.portLost = link_.PortLost();
        // The port's loss outranks the silence it caused; with the port there, the last reply decides.
        if (end.portLost) {
            end.fault = DownloadFault::Unplugged;
        } else if (lastWait_ == BootloaderReply::Timeout) {
            end.fault = DownloadFault::StoppedAnswering;
        } else if (lastWait_ == BootloaderReply::Nack) {
            end.fault = DownloadFault::Refused;
        }
    }
    reports_.end(end);
}

BootloaderReply DownloadWorker::ReplyTo(const Status& sent, int windowMs) {
    // A frame that was not sent counts as Timeout, so RetryAfter repeats it as after a silence.
    if (!sent) {
        return BootloaderReply::Timeout;
    }
    return link_.WaitForBootloaderReply(windowMs);
}

int DownloadWorker::Window(int baseMs) const {
    return ReplyWindow(baseMs, job_.roundTripMs);
}

void DownloadWorker::PostProgress() {
    // Posts only on step boundaries. progress_ starts at 0, so each Connect pass posts 0 %.
    // Example: 600 of 1210 gives 49 %.
    if (progress_ % step_ != 0) {
        return;
    }
    const float percent = static_cast<float>(progress_) / static_cast<float>(total_) * 100.0f;
    reports_.progress(static_cast<int>(percent));
}

void DownloadWorker::ReportStage(const UpdateStage& stage) {
    if (reports_.stage) {
        reports_.stage(stage);
    }
}

void DownloadWorker::ReportPasses(size_t reached) {
    struct WritePass {
        const char* name;
        size_t begin;
        size_t end;
    };
    // Example with n 10: data covers 0 to 8, the start block 8 to 9 and the trailer 9 to 10. With
    // n 2 the data pass is empty and starts and ends at reached 0.
    const size_t n = image_->blocks.size();
    // A complete image ends with the held-back block and the trailer; the data pass may be empty.
    const size_t data = n >= 2 ? n - 2 : n;
    const WritePass all[] = {
        {kPassData, 0, data}, {kPassStartBlock, data, data + 1}, {kPassTrailer, data + 1, n}};
    const int passes = n >= 2 ? 3 : 1;
    for (int i = 0; i < passes; ++i) {
        const WritePass& pass = all[i];
        UpdateStage stage;
        stage.pass = i + 1;
        stage.passes = passes;
        stage.name = pass.name;
        stage.blocks = pass.end - pass.begin;
        // Only a pass with blocks is ended here; an empty pass ends in the branch below, right
        // after it starts.
        if (pass.end == reached && pass.begin < reached) {
            stage.kind = UpdateStageKind::PassEnded;
            ReportStage(stage);
        }
        if (pass.begin == reached) {
            stage.kind = UpdateStageKind::PassStarted;
            ReportStage(stage);
            if (pass.end == reached) {
                stage.kind = UpdateStageKind::PassEnded;
                ReportStage(stage);
            }
        }
    }
}

void DownloadWorker::Pass() {
    const FlashLayout& layout = GetFlashLayout(job_.image && job_.image->bootloaderMode, job_.target);
    switch (state_.load()) {
    case DownloadState::Idle:
        Sleep(kIdleMs);
        return;

    case DownloadState::Connect:
        // Each Connect, whatever its reply, counts toward workerConnectAttempts.
        if (connectTries_ >= job_.waits.workerConnectAttempts) {
            // The bootloader answered the hand-over and then fell silent: the update ends here, with the
            // reader in its bootloader, instead of waiting for it for ever.
            reports_.status(kStatusFailed);
            StopHere(DownloadResult::ConnectFailed);
            return;
        }
        ++connectTries_;
        lastWait_ = ReplyTo(link_.SendBootloaderCommand(kCmdConnect), Window(job_.waits.workerConnectWaitMs));
        if (lastWait_ == BootloaderReply::Ack) {
            ReportStage({.kind = UpdateStageKind::Connected});
            reports_.status(kStatusErasing);
            attempt_ = 1;
            state_ = DownloadState::Erase;
            ReportStage({.kind = UpdateStageKind::EraseStarted,
                         .units = layout.eraseCount,
                         .firstUnit = layout.eraseFirst});
            return;
        }
        if (lastWait_ == BootloaderReply::Timeout) {
            // Here attempt_ cycles 1, 2, 3, 4, 1 to pick the waiting text (codes 0 to 3). It is no
            // retry count, and the Ack resets it to 1.
            reports_.status(kStatusWaiting + attempt_ - 1);
            attempt_ = attempt_ % kWaitingTexts + 1;
            return;
        }
        // A NACK or any other reply to Connect: a short pause, then Connect again on the next
        // pass.
        Sleep(kShortMs);
        return;

    case DownloadState::Erase:
        lastWait_ = ReplyTo(link_.SendEraseCommand(layout.eraseCount, layout.eraseFirst),
                            Window(job_.waits.eraseWaitMs));
        if (lastWait_ == BootloaderReply::Ack) {
            ReportStage({.kind = UpdateStageKind::Erased});
            reports_.status(kStatusProgramming);
            // The erase counts as kProgressErase blocks of progress, and the block count restarts
            // for the write.
            progress_ = kProgressErase;
            bytesWritten_ = 0;
            attempt_ = 1;
            state_ = DownloadState::Write;
            // Reports the start of the first write pass, and the end of an empty one.
            ReportPasses(0);
            return;
        }
        if (RetryAfter(kEraseRetryMs)) {
            return;
        }
        reports_.status(kStatusEraseFailed);
        StopHere(DownloadResult::EraseFailed);
        return;

    case DownloadState::Write:
        // All blocks are written. The checked range stops short of the trailer: startAddress +
        // bytesWritten_ - trailerLength.
        if (nextBlock_ >= image_->blocks.size()) {
            state_ = DownloadState::Verify;
            ReportStage({.kind = UpdateStageKind::VerifyStarted,
                         .fromAddress = layout.startAddress,
                         .toAddress = layout.startAddress + bytesWritten_ - layout.trailerLength});
            reports_.status(kStatusVerifying);
            attempt_ = 1;
            Sleep(kIdleMs);
            return;
        }
        lastWait_ = ReplyTo(link_.SendWriteCommand(image_->blocks[nextBlock_], job_.binaryWrite),
                            Window(job_.waits.writeWaitMs));
        if (lastWait_ == BootloaderReply::Ack) {
            bytesWritten_ += image_->blocks[nextBlock_].length;
            ++nextBlock_;
            ++progress_;
            attempt_ = 1;
            // Reports the passes that end and begin at the block index just reached.
            ReportPasses(nextBlock_);
            return;
        }
        if (RetryAfter(kWriteRetryPauseMs)) {
            return;
        }
        reports_.status(kStatusFailed);
        // A Data or Failed reply is never repeated by RetryAfter, so the write fails at its first
        // such reply.
        if (lastWait_ == BootloaderReply::Data || lastWait_ == BootloaderReply::Failed) {
            Sleep(kShortMs);
        }
        StopHere(DownloadResult::WriteFailed);
        return;

    case DownloadState::Verify:
        // The same range that VerifyStarted reported.
        lastWait_ = ReplyTo(link_.SendVerifyCommand(layout.startAddress, layout.startAddress + bytesWritten_ -
                                                                             layout.trailerLength),
                            Window(job_.waits.verifyWaitMs));
        if (lastWait_ == BootloaderReply::Ack) {
            ReportStage({.kind = UpdateStageKind::Verified});
            state_ = DownloadState::Start;
            Sleep(kVerifiedMs);
            reports_.status(kStatusStarting);
            attempt_ = 1;
            Sleep(kIdleMs);
            return;
        }
        if (RetryAfter(kWriteRetryPauseMs)) {
            return;
        }
        reports_.status(kStatusVerifyFailed);
        Sleep(kIdleMs);
        StopHere(DownloadResult::VerifyFailed);
        return;

    case DownloadState::Start:
        // A Start the port would not send leaves the bootloader running: the session finds no
        // application after it and says so, with the port's reason the link kept.
        if (link_.SendBootloaderCommand(kCmdStart)) {
            ReportStage({.kind = UpdateStageKind::StartSent});
            // The reply to Start is waited for but not checked: the run counts as Complete
            // whatever comes back.
            link_.WaitForBootloaderReply(Window(job_.waits.startWaitMs));
        }
        reports_.progress(100);
        reports_.status(kStatusComplete);
        StopHere(DownloadResult::Complete);
        Sleep(kIdleMs);
        // A port that refuses the application line leaves the result Complete, and its reason goes
        // out in DownloadEnd::lineError.
        if (Status set = reports_.setLine(job_.applicationLine); !set) {
            lineError_ = set.error();
        }
        return;
    }
}

} // namespace ostrel
