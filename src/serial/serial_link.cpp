#include "serial/serial_link.h"

#include "base/utf8.h"
#include "platform/port_enum.h"
#include "platform/sys_error.h"
#include "platform/ticks.h"
#include "serial/port_open.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>

namespace ostrel {
namespace {

// The receive loop's pacing, all in one place. While the line is quiet it sleeps in poll() without a
// time-out: bytes, a hang-up, or the wake signal (pause, exit, port replaced) end the wait.
// Rest once per read that completed a line, so the thread the line woke (a waiting operation, the
// window) gets the processor first. Once per read, not once per line: a rest per line would cap the loop
// at 500 lines a second, far below what a fast line carries (2300 40-byte lines a second at 921600
// baud), and the driver's queue would overflow.
constexpr unsigned kAfterLineEndMs = 2;
// Pause once per read that held discarded bytes: noise must not keep the loop spinning, yet a pause
// per noise byte would leave it further behind the line with each one, until a real reply is lost.
constexpr unsigned kAfterNoiseMs = 5;
// Pause after a failed read (a failed reopen waits as ReconnectBackoff says).
constexpr unsigned kRetryMs = 5;
// Bytes taken from the driver per read: several lines' worth, so that one pause per read keeps up with
// the fastest line.
constexpr size_t kReadChunk = 1024;
// Lines a reply wait can look back over: far more than a reader reporting tag reads sends while a waiter
// is being woken.
constexpr size_t kRecentLines = 256;

constexpr const char* kNoPort = "no port open";

} // namespace

// The receive thread waits in poll() holding the port's shared lock. Whoever needs the port exclusively
// (to open, close or replace it) announces it and wakes the thread, which steps aside until the change
// is done; the end of the change wakes it again. So a closed descriptor is never still being waited on
// (its lock on the device would outlive the close), and no change waits for a quiet line.
class SerialLink::PortChange {
  public:
    explicit PortChange(SerialLink& link, bool wakeReceiver = true) : link_(link), wake_(wakeReceiver) {
        ++link_.portChanges_;
        if (wake_) {
            link_.wake_.Signal();
        }
        lock_ = std::unique_lock(link_.portMutex_);
    }
    PortChange(const PortChange&) = delete;
    PortChange& operator=(const PortChange&) = delete;
    ~PortChange() {
        lock_.unlock();
        --link_.portChanges_;
        if (wake_) {
            link_.wake_.Signal();
        }
    }

  private:
    SerialLink& link_;
    bool wake_;
    std::unique_lock<std::shared_mutex> lock_;
};

SerialLink::~SerialLink() {
    StopReceiveThread();
    PortChange change(*this);
    if (port_) {
        (void)port_->Purge(); // discarded: the link is going away and nobody is left to tell
        port_.reset();
    }
}

// ---------------------------------------------------------------- the port

std::string SerialLink::PortName() const {
    std::shared_lock lock(portMutex_);
    return address_.ProfileText();
}

PortAddress SerialLink::Address() const {
    std::shared_lock lock(portMutex_);
    return address_;
}

void SerialLink::SetPortAddress(PortAddress address) {
    PortChange change(*this);
    address_ = std::move(address);
}

ComSettings SerialLink::Settings() const {
    std::shared_lock lock(portMutex_);
    return settings_;
}

void SerialLink::SetSettings(const ComSettings& settings) {
    PortChange change(*this);
    settings_ = settings;
}

Status SerialLink::OpenComPort(const PortAddress& address) {
    PortChange change(*this);
    return OpenLocked(address);
}

Status SerialLink::OpenLocked(const PortAddress& address) {
    address_ = address;
    if (!port_) {
        auto opened = OpenPort(address);
        if (!opened) {
            return opened.error();
        }
        port_ = std::move(*opened);
    }
    ComSettings scratch = settings_;
    if (Status read = port_->GetState(scratch); !read) {
        port_.reset();
        return read;
    }
    (void)port_->Purge(); // discarded: old bytes only, and a port that has gone fails the next call
    if (Status applied = port_->SetState(settings_); !applied) {
        port_.reset();
        return applied;
    }
    return {};
}

bool SerialLink::IsOpen() const {
    std::shared_lock lock(portMutex_);
    return port_ != nullptr;
}

Status SerialLink::ClosePort() {
    PortChange change(*this);
    if (!port_) {
        return {};
    }
    (void)port_->Purge(); // discarded: the close below reports a port that failed
    Status closed = port_->Close();
    port_.reset();
    return closed;
}

Status SerialLink::GetCommState(ComSettings& settings) const {
    std::shared_lock lock(portMutex_);
    if (!port_) {
        return Error{ENODEV, kNoPort};
    }
    return port_->GetState(settings);
}

Status SerialLink::SetCommState(const ComSettings& settings) {
    std::shared_lock lock(portMutex_);
    if (!port_) {
        return Error{ENODEV, kNoPort};
    }
    return port_->SetState(settings);
}

Status SerialLink::SendBreak(int durationMs) {
    std::shared_lock lock(portMutex_);
    if (!port_) {
        return Error{ENODEV, kNoPort};
    }
    return port_->SendBreak(durationMs);
}

SerialPort* SerialLink::Port() {
    std::shared_lock lock(portMutex_);
    return port_.get();
}

std::optional<PortCapabilities> SerialLink::Capabilities() const {
    std::shared_lock lock(portMutex_);
    if (!port_) {
        return std::nullopt;
    }
    return port_->Capabilities();
}

uint64_t SerialLink::PortLosses() const {
    std::shared_lock lock(portMutex_);
    return losses_;
}

uint64_t SerialLink::UnreadBytes() const {
    std::shared_lock lock(portMutex_);
    return port_ ? port_->Unread() : 0;
}

Error SerialLink::LastLoss() const {
    std::shared_lock lock(portMutex_);
    return lastLoss_;
}

bool SerialLink::ReopenAfterLoss(bool fromReceiveThread, const Error& cause) {
    bool wasOpen = false;
    bool isOpen = false;
    bool reopened = false;
    {
        PortChange change(*this, !fromReceiveThread);
        wasOpen = port_ != nullptr;
        if (wasOpen) {
            ++losses_;
            lastLoss_ = PortLostError(address_.DisplayName(), cause);
            // A line the lost port cut off is never completed by what the port sends once it is back:
            // glued together the two halves would make a line the reader never sent.
            std::lock_guard lock(mutex_);
            assembler_.Reset();
            // Every wait for a reply ends now: what was sent before the loss is never answered.
            ++lossesSeen_;
        }
        // Close the lost handle at once: a replugged USB adapter only gets its old name back once
        // nobody holds the vanished device open.
        port_.reset();
        reopened = OpenLocked(address_) && port_->ClearError().ok();
        isOpen = port_ != nullptr;
    }
    if (wasOpen) {
        lineCv_.notify_all();
        const std::string reason = Headline(LastLoss());
        std::lock_guard lock(sinkMutex_);
        for (LineSink* sink : sinks_) {
            sink->OnPortLost(reason);
        }
    }
    // A retry that finds the port still gone changes nothing and tells nobody.
    if (wasOpen || isOpen) {
        NotifyOpenState();
    }
    return reopened;
}

void SerialLink::SetOpenStateCallback(std::function<void()> callback) {
    std::lock_guard lock(openStateMutex_);
    onOpenState_ = std::move(callback);
}

void SerialLink::NotifyOpenState() {
    std::lock_guard lock(openStateMutex_);
    if (onOpenState_) {
        onOpenState_();
    }
}

// ---------------------------------------------------------------- the receive thread

void SerialLink::StartReceiveThread() {
    if (!receiver_.Started()) {
        receiver_.Start([this](std::stop_token stop) { ReceiveThread(std::move(stop)); },
                        [this] { wake_.Signal(); });
    }
}

void SerialLink::StopReceiveThread() {
    // The stop request wakes the thread through the wake signal; the join is the proof that it has left
    // the port and the sinks alone.
    receiver_.RequestStop();
    receiver_.Join();
}

bool SerialLink::ReceiveThreadRunning() const {
    return receiver_.Started();
}

void SerialLink::ReceiveThread(std::stop_token stop) {
    // A reply wakes its waiter from this thread: no slack added to that wake-up or to the pauses.
    UseFineTimerSlack();
    {
        std::lock_guard lock(mutex_);
        assembler_.Reset();
        lastLine_.clear();
        recentLines_.clear();
    }
    // A stop request sets the wake signal (see StartReceiveThread): it ends any wait of this thread, the
    // one in poll() and the pauses between reads.
    std::array<uint8_t, kReadChunk> buffer{};
    while (!stop.stop_requested()) {
        if (portChanges_ > 0) {
            WaitForWake(kWaitNoLimit); // the change's end wakes us
            continue;
        }
        bool lost = false;
        Error lostWhy;
        long got = 0;
        {
            std::shared_lock lock(portMutex_);
            const Result<LineStatus> status = port_ ? port_->ClearError() : Result<LineStatus>(Error{});
            if (!status) {
                lost = true;
                lostWhy = status.error();
            } else if (status->inQueue == 0) {
                // Bytes, a hang-up or the wake signal end the wait; there is no time-out.
                if (port_->WaitForInputOrWake(wake_, kWaitNoLimit) == WaitOutcome::kWoken) {
                    wake_.Clear();
                }
                continue;
            } else {
                const Result<size_t> read =
                    port_->Read(buffer.data(), std::min<size_t>(status->inQueue, buffer.size()));
                got = read ? static_cast<long>(*read) : -1;
            }
        }
        if (lost) {
            if (ReopenAfterLoss(true, lostWhy)) {
                reconnect_.Reset();
            } else {
                WaitForWake(static_cast<int>(reconnect_.NextPauseMs()));
            }
            continue;
        }
        if (got < 0) {
            WaitForWake(static_cast<int>(kRetryMs));
            continue;
        }
        bool discarded = false;
        bool lineEnded = false;
        for (long i = 0; i < got; ++i) {
            const LineEventKind kind = HandleByte(buffer[static_cast<size_t>(i)]);
            discarded = discarded || kind == LineEventKind::Discarded;
            lineEnded = lineEnded || kind == LineEventKind::LineDone;
        }
        // The rests wait on the wake signal, so a stop or a port change cuts them short.
        if (discarded) {
            WaitForWake(static_cast<int>(kAfterNoiseMs));
        } else if (lineEnded) {
            WaitForWake(static_cast<int>(kAfterLineEndMs));
        }
    }
}

void SerialLink::WaitForWake(int timeoutMs) {
    if (clock_->WaitForWake(wake_, timeoutMs) == WaitOutcome::kWoken) {
        wake_.Clear();
    }
}

LineEventKind SerialLink::HandleByte(uint8_t byte) {
    LineEvent event;
    {
        std::lock_guard lock(mutex_);
        event = assembler_.Feed(byte);
        if (event.kind == LineEventKind::LineDone) {
            // Counted at once, so a send that follows never takes this line for its reply.
            ++assembledLines_;
        }
    }
    Deliver(event);
    if (event.kind == LineEventKind::LineDone) {
        {
            std::lock_guard lock(mutex_);
            lastLine_ = event.line;
            recentLines_.push_back(event.line);
            if (recentLines_.size() > kRecentLines) {
                recentLines_.pop_front();
            }
            ++publishedLines_;
        }
        // A waiter wakes only now: what the sinks keep (the console's text) already holds the line.
        lineCv_.notify_all();
    }
    return event.kind;
}

void SerialLink::Deliver(const LineEvent& event) {
    const bool reported =
        event.kind == LineEventKind::LineDone || event.kind == LineEventKind::LineFeed || event.startsLine;
    if (!reported) {
        return;
    }
    std::lock_guard lock(sinkMutex_);
    for (LineSink* sink : sinks_) {
        DeliverLineEvent(event, *sink);
    }
    // Traffic output sees the line before any waiter wakes, so it prints in the order things happened.
    if (event.kind == LineEventKind::LineDone && onLine_) {
        onLine_(event.line);
    }
}

// ---------------------------------------------------------------- line events

void SerialLink::AddSink(LineSink& sink) {
    std::lock_guard lock(sinkMutex_);
    assert(std::find(sinks_.begin(), sinks_.end(), &sink) == sinks_.end());
    sinks_.push_back(&sink);
}

void SerialLink::RemoveSink(LineSink& sink) {
    std::lock_guard lock(sinkMutex_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), &sink), sinks_.end());
}

void SerialLink::SetLineCallback(std::function<void(const std::string&)> callback) {
    std::lock_guard lock(sinkMutex_);
    onLine_ = std::move(callback);
}

} // namespace ostrel
