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

std::optional<std::string> ReadWholeFile(std::FILE* file) {
    if (!file || std::fseek(file, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(length), '\0');
    if (std::fread(text.data(), 1, text.size(), file) != text.size()) {
        return std::nullopt;
    }
    return text;
}

DownloadWorker::DownloadWorker(BootloaderLink& link) : link_(link) {}

DownloadWorker::~DownloadWorker() {
    Stop();
}

void DownloadWorker::StartDownloadThread(DownloadJob job, DownloadReports reports) {
    if (thread_.joinable()) {
        return;
    }
    stopRequest_ = false;
    job_ = std::move(job);
    reports_ = std::move(reports);
    evExit_.Reset();
    thread_ = std::thread([this] { DownloadThread(); });
}

void DownloadWorker::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    stopRequest_ = true;
    evExit_.Wait();
    thread_.join();
    evRunning_.Reset();
    evExit_.Reset();
}

void DownloadWorker::StopHere() {
    stopRequest_ = true;
    state_ = DownloadState::Idle;
}

bool DownloadWorker::RetryAfter(unsigned retryMs) {
    const bool retryable = lastWait_ == BootloaderReply::Timeout || lastWait_ == BootloaderReply::Nack;
    if (!retryable || attempt_ >= kMaxAttempts) {
        return false;
    }
    ++attempt_;
    Sleep(retryMs);
    return true;
}

void DownloadWorker::DownloadThread() {
    state_ = DownloadState::Idle;
    nextBlock_ = 0;
    bytesWritten_ = 0;
    progress_ = 0;
    attempt_ = 1;
    lastWait_ = BootloaderReply::Ack;

    auto text = ReadWholeFile(job_.file.get());
    job_.file.reset();
    if (!text) {
        // Without this the status line would still show the outcome of an earlier update.
        reports_.status(kStatusFailed);
    } else {
        image_ = ParseHexImage(*text, job_.bootloaderMode, job_.target);
        text.reset();
        if (image_.result != HexParseResult::Complete) {
            reports_.status(kStatusFailed);
            Sleep(kIdleMs);
        } else {
            total_ = image_.blocks.size() + kProgressErase + kProgressTail;
            step_ = (image_.blocks.size() + kProgressErase) / 100;
            state_ = DownloadState::Connect;
            reports_.status(kStatusWaiting);
            while (!stopRequest_) {
                evRunning_.Set();
                Pass();
                PostProgress();
                Sleep(lastWait_ == BootloaderReply::Timeout ? kQuietPassMs : kPassMs);
            }
        }
    }

    image_ = HexImage{};
    reports_.finished();
    reports_.end();
    Sleep(kShortMs);
    evExit_.Set();
}

void DownloadWorker::PostProgress() {
    if (progress_ % step_ != 0) {
        return;
    }
    const float percent = static_cast<float>(progress_) / static_cast<float>(total_) * 100.0f;
    reports_.progress(static_cast<int>(percent));
}

void DownloadWorker::Pass() {
    const FlashLayout& layout = GetFlashLayout(job_.bootloaderMode, job_.target);
    switch (state_.load()) {
    case DownloadState::Idle:
        Sleep(kIdleMs);
        return;

    case DownloadState::Connect:
        link_.SendBootloaderCommand(kCmdConnect);
        lastWait_ = link_.WaitForBootloaderReply(kConnectWaitMs);
        if (lastWait_ == BootloaderReply::Ack) {
            reports_.status(kStatusErasing);
            attempt_ = 1;
            state_ = DownloadState::Erase;
            return;
        }
        if (lastWait_ == BootloaderReply::Timeout) {
            reports_.status(kStatusWaiting + attempt_ - 1);
            attempt_ = attempt_ % kWaitingTexts + 1;
            return;
        }
        Sleep(kShortMs);
        return;

    case DownloadState::Erase:
        link_.SendEraseCommand(layout.eraseCount, layout.eraseFirst);
        lastWait_ = link_.WaitForBootloaderReply(kEraseWaitMs);
        if (lastWait_ == BootloaderReply::Ack) {
            reports_.status(kStatusProgramming);
            progress_ = kProgressErase;
            bytesWritten_ = 0;
            attempt_ = 1;
            state_ = DownloadState::Write;
            return;
        }
        if (RetryAfter(kEraseRetryMs)) {
            return;
        }
        reports_.status(kStatusEraseFailed);
        StopHere();
        return;

    case DownloadState::Write:
        if (nextBlock_ >= image_.blocks.size()) {
            state_ = DownloadState::Verify;
            reports_.status(kStatusVerifying);
            attempt_ = 1;
            Sleep(kIdleMs);
            return;
        }
        link_.SendWriteCommand(image_.blocks[nextBlock_], job_.binaryWrite);
        lastWait_ = link_.WaitForBootloaderReply(kWriteWaitMs);
        if (lastWait_ == BootloaderReply::Ack) {
            bytesWritten_ += image_.blocks[nextBlock_].length;
            ++nextBlock_;
            ++progress_;
            attempt_ = 1;
            return;
        }
        if (RetryAfter(kRetryMs)) {
            return;
        }
        reports_.status(kStatusFailed);
        if (lastWait_ == BootloaderReply::Data || lastWait_ == BootloaderReply::Failed) {
            Sleep(kShortMs);
        }
        StopHere();
        return;

    case DownloadState::Verify:
        link_.SendVerifyCommand(layout.startAddress,
                                layout.startAddress + bytesWritten_ - layout.trailerLength);
        lastWait_ = link_.WaitForBootloaderReply(kVerifyWaitMs);
        if (lastWait_ == BootloaderReply::Ack) {
            state_ = DownloadState::Start;
            Sleep(kVerifiedMs);
            reports_.status(kStatusStarting);
            attempt_ = 1;
            Sleep(kIdleMs);
            return;
        }
        if (RetryAfter(kRetryMs)) {
            return;
        }
        reports_.status(kStatusVerifyFailed);
        Sleep(kIdleMs);
        StopHere();
        return;

    case DownloadState::Start:
        link_.SendBootloaderCommand(kCmdStart);
        link_.WaitForBootloaderReply(kStartWaitMs);
        reports_.progress(100);
        reports_.status(kStatusComplete);
        StopHere();
        Sleep(kIdleMs);
        if (!reports_.setLine(job_.applicationLine)) {
            reports_.portError();
        }
        return;
    }
}

} // namespace ostrel
