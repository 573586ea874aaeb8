#include "serial/serial_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/port_enum.h"
#include "platform/ticks.h"

namespace ostrel {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
// The receive loop wakes at least this often to see pause and exit requests while the line is idle.
constexpr int kIdleTickMs = 10;
// Pause after each line end, so the LF that follows is signalled apart from the CR.
constexpr unsigned kAfterLineEndMs = 2;
// Pause after a discarded control byte, a failed read, a failed reopen, or while paused.
constexpr unsigned kRetryMs = 5;
// Bytes taken from the driver per read.
constexpr size_t kReadChunk = 256;

// Splits UTF-8 text into characters and keeps the low byte of each; stray bytes go as they are.
std::string LowBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool valid = len > 0 && i + len <= text.size();
        for (size_t k = 1; valid && k < len; ++k) {
            valid = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!valid || len == 1) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        uint32_t cp = b & (0xFF >> (len + 1));
        for (size_t k = 1; k < len; ++k) {
            cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        }
        out.push_back(static_cast<char>(cp & 0xFF));
        i += len;
    }
    return out;
}

} // namespace

SerialLink::SerialLink() : ticks_([] { return GetTickCount32(); }) { sendStartTime_ = ticks_(); }

SerialLink::~SerialLink() {
    StopReceiveThread();
    std::unique_lock lock(portMutex_);
    if (port_) {
        port_->Purge();
        port_.reset();
    }
}

// ---------------------------------------------------------------- the port

std::string SerialLink::PortName() const {
    std::shared_lock lock(portMutex_);
    return portName_;
}

void SerialLink::SetPortName(std::string name) {
    std::unique_lock lock(portMutex_);
    portName_ = std::move(name);
}

ComSettings SerialLink::Settings() const {
    std::shared_lock lock(portMutex_);
    return settings_;
}

void SerialLink::SetSettings(const ComSettings& settings) {
    std::unique_lock lock(portMutex_);
    settings_ = settings;
}

bool SerialLink::OpenComPort(const std::string& name) {
    std::unique_lock lock(portMutex_);
    return OpenLocked(name);
}

bool SerialLink::OpenLocked(const std::string& name) {
    portName_ = name;
    if (!port_) {
        const std::string path = ResolvePortPath(name);
        auto opened = SerialPort::Open(path);
        if (!opened) {
            lastError_ = path.empty() ? "invalid port name" : opened.error().text;
            return false;
        }
        port_ = std::move(*opened);
    }
    ComSettings scratch = settings_;
    if (auto got = port_->GetState(scratch); !got) {
        lastError_ = got.error().text;
        port_.reset();
        return false;
    }
    port_->Purge();
    if (auto set = port_->SetState(settings_); !set) {
        lastError_ = set.error().text;
        port_.reset();
        return false;
    }
    lastError_.clear();
    return true;
}

bool SerialLink::IsOpen() const {
    std::shared_lock lock(portMutex_);
    return port_ != nullptr;
}

bool SerialLink::ClosePort() {
    std::unique_lock lock(portMutex_);
    if (!port_) {
        return true;
    }
    port_->Purge();
    const Status closed = port_->Close();
    port_.reset();
    if (!closed) {
        lastError_ = closed.error().text;
    }
    return closed.ok();
}

bool SerialLink::GetCommState(ComSettings& settings) const {
    std::shared_lock lock(portMutex_);
    return port_ && port_->GetState(settings).ok();
}

bool SerialLink::SetCommState(const ComSettings& settings) {
    std::shared_lock lock(portMutex_);
    if (port_ && port_->SetState(settings)) {
        return true;
    }
    return false;
}

SerialPort* SerialLink::Port() {
    std::shared_lock lock(portMutex_);
    return port_.get();
}

std::string SerialLink::LastErrorText() const {
    std::shared_lock lock(portMutex_);
    return lastError_;
}

bool SerialLink::ReopenAfterLoss() {
    std::unique_lock lock(portMutex_);
    // Close the lost handle at once: a replugged USB adapter only gets its old name back once
    // nobody holds the vanished device open.
    port_.reset();
    if (!OpenLocked(portName_)) {
        return false;
    }
    return port_->ClearError().ok();
}

// ---------------------------------------------------------------- the receive thread

bool SerialLink::StartReceiveThread() {
    exitRequest_ = false;
    pauseRequest_ = false;
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { ReceiveThread(); });
    }
    return true;
}

bool SerialLink::StopReceiveThread() {
    if (!thread_.joinable()) {
        return true;
    }
    pauseRequest_ = true;
    evPause_.Wait();
    evPause_.Reset();
    evCr_.Reset();
    evError_.Reset();
    evCrCompanion_.Reset();
    evErrorCompanion_.Reset();
    exitRequest_ = true;
    evExit_.Wait();
    evExit_.Reset();
    thread_.join();
    return true;
}

bool SerialLink::ReceiveThreadRunning() const { return thread_.joinable(); }

void SerialLink::ReceiveThread() {
    {
        std::lock_guard lock(mutex_);
        line_.fill(0);
        fill_ = 0;
        replyText_.clear();
    }
    std::array<uint8_t, kReadChunk> buffer{};
    while (!exitRequest_) {
        if (pauseRequest_) {
            evPause_.Set();
            Sleep(kRetryMs);
            continue;
        }
        bool lost = false;
        long got = 0;
        {
            std::shared_lock lock(portMutex_);
            auto status = port_ ? port_->ClearError() : Result<LineStatus>(SysErrorFrom(EBADF));
            const uint32_t queued = status ? status->inQueue : 0;
            if (!status) {
                lost = true;
            } else if (queued == 0) {
                port_->WaitReadable(kIdleTickMs);
                continue;
            } else {
                auto read = port_->Read(buffer.data(), std::min<size_t>(queued, buffer.size()));
                got = read ? static_cast<long>(*read) : -1;
            }
        }
        if (lost) {
            if (!ReopenAfterLoss()) {
                Sleep(kRetryMs);
            }
            continue;
        }
        if (got < 0) {
            Sleep(kRetryMs);
            continue;
        }
        bool discarded = false;
        for (long i = 0; i < got; ++i) {
            discarded = AssembleByte(buffer[static_cast<size_t>(i)]) || discarded;
        }
        // Noise pauses the loop once per read, not once per byte: a pause for every noise byte would
        // leave the loop further behind the line with each one, until the next real reply is lost.
        if (discarded && pacing_) {
            Sleep(kRetryMs);
        }
    }
    evExit_.Set();
}

// ---------------------------------------------------------------- line assembly

void SerialLink::HandleReceivedByte(uint8_t byte) {
    if (AssembleByte(byte) && pacing_) {
        Sleep(kRetryMs);
    }
}

bool SerialLink::AssembleByte(uint8_t byte) {
    bool lineEnded = false;
    bool signal = false;
    bool discarded = false;
    std::string line;
    std::shared_ptr<const std::function<void(const std::string&)>> onLine;
    {
        std::lock_guard lock(mutex_);
        onLine = onLine_;
        if (byte == kCr) {
            lineEnd_ = true;
            const uint32_t now = Now();
            const uint32_t elapsed = now >= sendStartTime_ ? now - sendStartTime_ : 0;
            sendStartTime_ = Now();
            char timeText[32];
            std::snprintf(timeText, sizeof timeText, "%5u ms", elapsed);
            processingTimeText_ = timeText;
            line.assign(line_.data(), fill_);
            replyText_ = line + "\r";
            if (!displayPaused_) {
                receiveByteProtocol_ += ByteProtocol(replyText_);
                replyText_ += "\n";
                // The processing-time prefix counts like the line it stands before: were it left out of
                // the trim, every logged line would grow the window's text for good.
                const std::string entry =
                    (logProcessingTime_ ? processingTimeText_ + " : " : std::string()) + replyText_;
                const size_t n = entry.size();
                const size_t r = receiveText_.size();
                if (n + r > kReceiveTextLimit) {
                    receiveText_.erase(0, std::min(n, r));
                }
                receiveText_ += entry;
            }
            line_.fill(0);
            fill_ = 0;
            ++lineCount_;
            lineEnded = signal = true;
        } else if (lineEnd_ && byte == kLf) {
            receiveByteProtocol_ += "0A";
            signal = true;
        } else {
            if (lineEnd_) {
                receiveByteProtocol_.clear();
                lineEnd_ = false;
            }
            if (byte < 0x20 || byte >= 0x80) {
                line_.fill(0);
                fill_ = 0;
                discarded = true;
            } else if (fill_ < kMaxLineLength) {
                line_[fill_++] = static_cast<char>(byte);
            }
            // A longer line keeps its first characters; the rest is dropped until the CR.
        }
    }
    // Traffic output sees the line before any waiter wakes, so it prints in the order things happened.
    if (lineEnded && onLine && *onLine) {
        (*onLine)(line);
    }
    if (signal) {
        NotifyUpdate();
        evCr_.Set();
        evCrCompanion_.Set();
        lineCv_.notify_all();
    }
    if (lineEnded) {
        if (pacing_) {
            Sleep(kAfterLineEndMs);
        }
    }
    return discarded;
}

void SerialLink::NotifyUpdate() {
    std::shared_ptr<const std::function<void()>> onUpdate;
    {
        std::lock_guard lock(mutex_);
        onUpdate = onUpdate_;
    }
    if (onUpdate && *onUpdate) {
        (*onUpdate)();
    }
}

uint32_t SerialLink::Now() const { return ticks_(); }

// ---------------------------------------------------------------- sending and waiting

int32_t SerialLink::SendToReader(std::string_view command) {
    {
        std::lock_guard lock(mutex_);
        line_.fill(0);
        fill_ = 0;
    }
    evCr_.Reset();
    evError_.Reset();
    evCrCompanion_.Reset();
    evErrorCompanion_.Reset();

    {
        std::shared_lock lock(portMutex_);
        if (auto status = port_ ? port_->ClearError() : Result<LineStatus>(SysErrorFrom(EBADF))) {
            return WriteCommand(lock, command, static_cast<int32_t>(status->lineErrors));
        }
    }
    // The port is lost: give it up and try once to open it again by name.
    if (!ReopenAfterLoss()) {
        return kSendNoPort;
    }
    std::shared_lock lock(portMutex_);
    auto status = port_ ? port_->ClearError() : Result<LineStatus>(SysErrorFrom(EBADF));
    if (!status) {
        return kSendNoPort;
    }
    return WriteCommand(lock, command, static_cast<int32_t>(status->lineErrors));
}

int32_t SerialLink::WriteCommand(std::shared_lock<std::shared_mutex>&, std::string_view command,
                                 int32_t result) {
    {
        std::lock_guard lock(mutex_);
        sentAtLine_ = lineCount_;
    }
    const std::string bytes = LowBytes(command);
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (auto written = port_->Write(&b, 1); !written) {
            result = written.error().code != 0 ? written.error().code : EIO;
            port_->ClearError();
        }
    }
    return result;
}

bool SerialLink::WaitForReply(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return lineCv_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                            [this] { return lineCount_ > sentAtLine_; });
}

void SerialLink::ResetReplyEvents() {
    evCr_.Reset();
    evCrCompanion_.Reset();
}

uint64_t SerialLink::LineCount() const {
    std::lock_guard lock(mutex_);
    return lineCount_;
}

// ---------------------------------------------------------------- shared texts

std::string SerialLink::ReplyText() const {
    std::lock_guard lock(mutex_);
    return replyText_;
}

std::string SerialLink::ReceiveText() const {
    std::lock_guard lock(mutex_);
    return receiveText_;
}

void SerialLink::SetReceiveText(std::string text) {
    std::lock_guard lock(mutex_);
    receiveText_ = std::move(text);
}

std::string SerialLink::ReceiveByteProtocol() const {
    std::lock_guard lock(mutex_);
    return receiveByteProtocol_;
}

std::string SerialLink::ProcessingTimeText() const {
    std::lock_guard lock(mutex_);
    return processingTimeText_;
}

std::string SerialLink::TransmitByteProtocol() const {
    std::lock_guard lock(mutex_);
    return transmitByteProtocol_;
}

void SerialLink::SetTransmitByteProtocol(std::string text) {
    std::lock_guard lock(mutex_);
    transmitByteProtocol_ = std::move(text);
}

std::string SerialLink::ByteProtocol(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : LowBytes(text)) {
        const auto b = static_cast<uint8_t>(c);
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
    return out;
}

void SerialLink::SetSendStartTime(uint32_t ticks) {
    std::lock_guard lock(mutex_);
    sendStartTime_ = ticks;
}

void SerialLink::SetDisplayPaused(bool paused) {
    std::lock_guard lock(mutex_);
    displayPaused_ = paused;
}

bool SerialLink::DisplayPaused() const {
    std::lock_guard lock(mutex_);
    return displayPaused_;
}

void SerialLink::SetLogProcessingTime(bool on) {
    std::lock_guard lock(mutex_);
    logProcessingTime_ = on;
}

bool SerialLink::LogProcessingTime() const {
    std::lock_guard lock(mutex_);
    return logProcessingTime_;
}

void SerialLink::SetReceiveUpdateCallback(std::function<void()> callback) {
    auto shared = std::make_shared<const std::function<void()>>(std::move(callback));
    std::lock_guard lock(mutex_);
    onUpdate_ = std::move(shared);
}

void SerialLink::SetLineCallback(std::function<void(const std::string&)> callback) {
    auto shared = std::make_shared<const std::function<void(const std::string&)>>(std::move(callback));
    std::lock_guard lock(mutex_);
    onLine_ = std::move(shared);
}

void SerialLink::SetTickSource(std::function<uint32_t()> ticks) {
    std::lock_guard lock(mutex_);
    ticks_ = std::move(ticks);
}

} // namespace ostrel
