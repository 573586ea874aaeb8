#include "update/bootloader_link.h"

#include "platform/sys_error.h"
#include "platform/ticks.h"

#include <array>
#include <cerrno>

namespace ostrel {

namespace {

// Longest single read from the port.
constexpr size_t kReadChunk = 511;
// Pause after a failed read, and while the port is missing.
constexpr unsigned kReadErrorSleepMs = 10;
constexpr unsigned kNoPortSleepMs = 5;

} // namespace

BootloaderLink::BootloaderLink(std::function<SerialPort*()> port) : port_(std::move(port)) {}

BootloaderLink::~BootloaderLink() {
    StopDownloadReadThread();
}

void BootloaderLink::StartDownloadReadThread() {
    if (thread_.Running()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        assembler_.Clear();
        identification_.clear();
    }
    // The thread clears the wake signal as it starts; a stop sets it, which ends the thread's waits.
    thread_.Start([this](std::stop_token stop) { DownloadReadThread(std::move(stop)); },
                  [this] { wake_.Signal(); });
}

void BootloaderLink::StopDownloadReadThread() {
    if (!thread_.Running()) {
        return;
    }
    thread_.RequestStop();
    thread_.Join();
    ResetReplyEvents();
}

void BootloaderLink::DownloadReadThread(std::stop_token stop) {
    std::array<uint8_t, kReadChunk> buffer{};
    UseFineTimerSlack();
    wake_.Clear();
    // The quiet line is waited on without a time-out; a stop request sets the wake signal, which ends
    // the wait (the token is looked at after every wake-up, so a stop that came before this point
    // counts too).
    auto pause = [this](int ms) {
        if (wake_.Wait(ms) == WaitOutcome::kWoken) {
            wake_.Clear();
        }
    };
    while (!stop.stop_requested()) {
        SerialPort* port = port_();
        auto status = port ? port->ClearError() : Result<LineStatus>(SysErrorFrom(EBADF));
        if (!status) {
            if (port) {
                std::lock_guard lock(mutex_);
                if (!lost_) {
                    lost_ = PortLostError(port->Path(), status.error());
                }
            }
            // Nobody waits for this; the missing reply makes the waiting step repeat, and the step that
            // gives up names the loss (PortLost).
            evError_.Set();
            pause(static_cast<int>(kNoPortSleepMs));
            continue;
        }
        const uint32_t queued = status->inQueue;
        if (queued == 0) {
            // The borrowed port is not replaced while this thread runs (the handover and the session
            // stop it first), so the port stays the one to wait on.
            if (port->WaitForInputOrWake(wake_, kWaitNoLimit) == WaitOutcome::kWoken) {
                wake_.Clear();
            }
            continue;
        }
        std::unique_lock lock(mutex_);
        auto got = port->Read(buffer.data(), std::min<size_t>(queued, buffer.size()));
        if (!got) {
            // What follows a failed read is no frame; the next ClearError finds a port that has gone.
            (void)port->Purge();
            lock.unlock();
            pause(static_cast<int>(kReadErrorSleepMs));
            continue;
        }
        HandleLocked(buffer.data(), *got);
    }
}

std::optional<Error> BootloaderLink::PortLost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

void BootloaderLink::HandleDownloadBytes(const uint8_t* bytes, size_t count) {
    std::lock_guard lock(mutex_);
    HandleLocked(bytes, count);
}

void BootloaderLink::HandleLocked(const uint8_t* bytes, size_t count) {
    auto frame = assembler_.Feed(bytes, count);
    if (!frame) {
        return;
    }
    if (!frame->good) {
        // Dropped without a signal: the waiting step times out and repeats.
        return;
    }
    if (traffic_) {
        traffic_(false, BuildFrame(frame->code, frame->payload).value_or(Frame{}));
    }
    identification_.clear();
    switch (frame->code) {
    case kReplyAck:
        evAck_.Set();
        break;
    case kReplyNack:
        evNack_.Set();
        break;
    case kReplyData:
        identification_.assign(frame->payload.begin(), frame->payload.end());
        evData_.Set();
        break;
    default:
        break;
    }
}

void BootloaderLink::ResetReplyEvents() {
    evNack_.Reset();
    evAck_.Reset();
    evData_.Reset();
    evError_.Reset();
}

void BootloaderLink::Purge() {
    if (SerialPort* port = port_()) {
        // A port that fails here fails the next send, which names the cause.
        (void)port->Purge();
    }
}

Status BootloaderLink::SendBootloaderFrame(const Frame& frame) {
    SerialPort* port = port_();
    {
        std::lock_guard lock(mutex_);
        assembler_.Clear();
        if (port) {
            (void)port->Purge(); // the write below reports a port that has gone
        }
        ResetReplyEvents();
    }
    if (!port) {
        return SysErrorFrom(ENODEV);
    }
    if (traffic_) {
        traffic_(true, frame);
    }
    auto written = port->Write(frame.data(), frame.size());
    if (!written) {
        (void)port->ClearError(); // lets a line that only stalled take the next frame
        // A frame the line would not take is a line that failed: the step that gives up says so with
        // the port's reason, not as the bootloader's silence.
        std::lock_guard lock(mutex_);
        if (!lost_) {
            lost_ = PortLostError(port->Path(), written.error());
        }
        return written.error();
    }
    return Status{};
}

Status BootloaderLink::SendBootloaderCommand(uint8_t code) {
    return SendBootloaderFrame(BuildCommandFrame(code));
}

Status BootloaderLink::SendEraseCommand(uint8_t count, uint8_t first) {
    return SendBootloaderFrame(BuildEraseFrame(count, first));
}

Status BootloaderLink::SendWriteCommand(const ImageBlock& block, bool binary) {
    return SendBootloaderFrame(binary ? BuildWriteBinaryFrame(block) : BuildWriteTextFrame(block));
}

Status BootloaderLink::SendVerifyCommand(uint32_t firstAddress, uint32_t endAddress) {
    return SendBootloaderFrame(BuildVerifyFrame(firstAddress, endAddress));
}

BootloaderReply BootloaderLink::WaitForBootloaderReply(int timeoutMs) {
    const int index = Event::WaitAny({&evNack_, &evAck_, &evData_}, timeoutMs);
    switch (index) {
    case 0:
        evNack_.Reset();
        return BootloaderReply::Nack;
    case 1:
        evAck_.Reset();
        return BootloaderReply::Ack;
    case 2:
        evData_.Reset();
        return BootloaderReply::Data;
    case kWaitTimeout:
        ResetReplyEvents();
        return BootloaderReply::Timeout;
    default:
        return BootloaderReply::Failed;
    }
}

std::string BootloaderLink::IdentificationText() const {
    std::lock_guard lock(mutex_);
    return identification_;
}

void BootloaderLink::ClearIdentification() {
    std::lock_guard lock(mutex_);
    identification_.clear();
}

void BootloaderLink::SetTrafficCallback(std::function<void(bool, const Frame&)> callback) {
    traffic_ = std::move(callback);
}

} // namespace ostrel
