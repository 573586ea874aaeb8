#include "virtual_reader.h"

#include "base/hex_text.h"
#include "platform/port_enum.h"
#include "platform/posix/serial_custom_baud.h"
#include "platform/posix/virtual_port.h"
#include "platform/ticks.h"
#include "reader_config.h"
#include "tag_database.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel::sim {
namespace {

constexpr const char* kFirmwareName = "OSTREL LF READER FW 3.12";
// Restarting into the bootloader or the application takes this long; input meanwhile is lost.
constexpr unsigned kRestartMs = 50;
// The line rate a fresh pty starts at, the terminal's default.
constexpr speed_t kInitialSpeed = B19200;
// Size and fill pattern of the image the reader leaves the factory with.
constexpr uint32_t kFactoryImageSize = 4096;
// Longest command line the application keeps; the rest of a longer line is dropped.
constexpr size_t kMaxCommandLine = 254;
// The longest a single poll() sleeps without a deadline; only Stop() and Unplug() end it earlier.
constexpr int kIdlePollMs = 1000;
// A reply that does not fit the terminal's buffer is tried again after this long ...
constexpr std::chrono::milliseconds kOutputRetry{2};
// ... until the terminal has taken nothing for this long; then the rest of the reply is lost.
constexpr std::chrono::milliseconds kOutputStallLimit{1000};
// Paced input is taken in batches of at most this much line time, so a fast line does not cost a
// wake-up per byte; a batch never holds more bytes than are waiting, so the last byte of a command or
// frame is taken exactly when the line has carried it.
constexpr std::chrono::microseconds kInputBatch{1000};
// Arrivals kept for inspection: the most recent ones, so a flood of lines cannot grow memory without
// bound.
constexpr size_t kMaxArrivals = 10000;
// Records the reader's database holds; tag reads beyond it are not stored, as on a full reader.
constexpr size_t kMaxDatabaseRecords = 10000;

std::vector<uint8_t> LineBytes(const std::string& line) {
    std::vector<uint8_t> bytes(line.begin(), line.end());
    bytes.push_back('\r');
    bytes.push_back('\n');
    return bytes;
}

// Puts the factory image into the application area: a fixed pattern and its trailer.
void LoadFactoryImage(FlashModel& flash) {
    std::vector<uint8_t> image(kFactoryImageSize);
    for (uint32_t i = 0; i < kFactoryImageSize; ++i) {
        image[i] = static_cast<uint8_t>((i * 7 + 0x31) & 0xFF);
    }
    flash.Preload(kApplicationStart, image);
    const uint32_t crc = Crc32Mpeg2(kCrc32Init, image);
    const uint8_t trailer[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                                static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    flash.Preload(flash.AreaEnd(kApplicationStart) - 4, trailer);
}

} // namespace

VirtualReader::VirtualReader(VirtualReaderOptions options)
    : options_(std::move(options)), flash_(options_.cpu) {
    LoadFactoryImage(flash_);
    app_.calPage = options_.calPage;
    app_.tagPresent = options_.tagPresent;
    app_.database = SeedDatabase();
    mode_ = options_.startInBootloader ? ReaderMode::kBootloader : ReaderMode::kApplication;
}

VirtualReader::~VirtualReader() {
    Stop();
}

bool VirtualReader::Start(std::string* error) {
    auto fail = [error](std::string why) {
        if (error) {
            *error = std::move(why);
        }
        return false;
    };
    if (thread_.Running()) {
        return true;
    }
    BootloaderOptions bl;
    bl.cpu = options_.cpu;
    bl.binary = options_.binary;
    bl.eraseTimeScale = options_.eraseTimeScale;
    bl.nackWriteNth = options_.nackWriteNth;
    bl.nackEveryWrite = options_.nackEveryWrite;
    bootloader_ = std::make_unique<Bootloader>(bl, flash_);

    std::string why;
    if (!options_.logPath.empty() && !log_.IsOpen() && !log_.Open(options_.logPath, &why)) {
        return fail("cannot open the log: " + why);
    }
    if (!options_.dbPath.empty()) {
        auto records = LoadDatabaseFile(options_.dbPath);
        if (!records) {
            return fail("cannot read the database: " + records.error().text);
        }
        app_.database = std::move(*records);
    }
    if (!options_.statePath.empty() && ::access(options_.statePath.c_str(), F_OK) == 0) {
        auto saved = LoadConfigFile(options_.statePath);
        if (!saved) {
            return fail("cannot read the state file: " + saved.error().text);
        }
        app_.saved = std::move(*saved);
        app_.config = app_.saved;
    }
    if (options_.registerPort && !claim_.Held()) {
        // A name a running reader holds is refused; a link left by a killed one is taken over.
        auto claim = VirtualPortClaim::Acquire(options_.name);
        if (!claim) {
            return fail(claim.error().text);
        }
        claim_ = std::move(*claim);
        if (auto described = claim_.Describe(SerialNumber()); !described) {
            claim_.Release();
            return fail(described.error().text);
        }
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        return fail(std::string("eventfd: ") + std::strerror(errno));
    }
    if (!OpenPty(&why)) {
        ::close(wakeFd_);
        wakeFd_ = -1;
        claim_.Release();
        return fail(why);
    }
    const auto now = Clock::now();
    if (options_.unplugAfterMs >= 0) {
        unplugAt_ = now + std::chrono::milliseconds(options_.unplugAfterMs);
    }
    if (options_.tagReadsPerSecond > 0) {
        nextTagRead_ =
            now + std::chrono::milliseconds(static_cast<long>(1000.0 / options_.tagReadsPerSecond));
    }
    log_.Note(std::string("virtual reader ") + options_.name + " on " + ptsPath_ + ", " +
              ProcessorName(options_.cpu) +
              (mode_ == ReaderMode::kBootloader ? ", bootloader" : ", application"));
    thread_.Start([this](std::stop_token stop) { Serve(stop); });
    return true;
}

void VirtualReader::Stop() {
    thread_.RequestStop(); // wakes the poll through the callback Serve installed
    thread_.Join();
    std::lock_guard lock(mutex_);
    ClosePty();
    claim_.Release();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
}

bool VirtualReader::OpenPty(std::string* error) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    // Our side is a raw byte line at the terminal's default rate until the terminal sets its own.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, kInitialSpeed);
    ::cfsetospeed(&tio, kInitialSpeed);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    const std::string pts = name;
    if (claim_.Held()) {
        if (auto published = claim_.Publish(pts); !published) {
            ::close(master);
            ::close(slave);
            *error = published.error().text;
            return false;
        }
    }
    master_ = master;
    slave_ = slave;
    ptsPath_ = pts;
    return true;
}

void VirtualReader::ClosePty() {
    // A pulled plug takes the link away with the line: the pts number may go to another program
    // before the reader comes back.
    claim_.Withdraw();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    outgoing_.clear();
    pendingInput_.clear();
    inputBatchStart_.reset();
    outputByteAt_.reset();
    lineBuffer_.clear();
    frames_.Clear();
}

std::string VirtualReader::PtsPath() const {
    std::lock_guard lock(mutex_);
    return ptsPath_;
}

void VirtualReader::Unplug(unsigned downMs) {
    {
        std::lock_guard lock(mutex_);
        unplugAt_ = Clock::now();
        options_.unplugForMs = downMs;
    }
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
}

bool VirtualReader::Plugged() const {
    std::lock_guard lock(mutex_);
    return master_ >= 0;
}

uint32_t VirtualReader::LineBaud() const {
    uint32_t baud = 0;
    if (master_ < 0 || detail::GetBaudTermios2(master_, &baud) != 0) {
        return 0;
    }
    return baud;
}

std::chrono::nanoseconds VirtualReader::ByteTime() const {
    const uint32_t baud = LineBaud();
    if (!options_.baudPace || baud == 0) {
        return std::chrono::nanoseconds(0);
    }
    termios tio{};
    unsigned bits = 10; // start, 8 data, stop
    if (::tcgetattr(master_, &tio) == 0) {
        const tcflag_t size = tio.c_cflag & CSIZE;
        bits = 1 +
               (size == CS5   ? 5
                : size == CS6 ? 6
                : size == CS7 ? 7
                              : 8) +
               ((tio.c_cflag & PARENB) ? 1 : 0) + ((tio.c_cflag & CSTOPB) ? 2 : 1);
    }
    return std::chrono::nanoseconds(1'000'000'000LL * bits / baud);
}

bool VirtualReader::Busy() const {
    return !outgoing_.empty() && outgoing_.front().holdsInput;
}

std::optional<VirtualReader::Clock::time_point> VirtualReader::NextDeadline() const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    if (!outgoing_.empty() && master_ >= 0) {
        consider(std::max({outgoing_.front().due, nextByteAt_, outputByteAt_.value_or(Clock::time_point{})}));
    }
    if (inputBatchStart_ && master_ >= 0 && !Busy()) {
        consider(inputDue_);
    }
    if (unplugAt_ && master_ >= 0) {
        consider(*unplugAt_);
    }
    if (replugAt_) {
        consider(*replugAt_);
    }
    if (nextTagRead_ && master_ >= 0) {
        consider(*nextTagRead_);
    }
    return next;
}

void VirtualReader::Serve(const std::stop_token& stop) {
    // The line's pace is kept by timed polls: no slack added to them, so each byte is on time.
    UseFineTimerSlack();
    std::stop_callback wake(stop, [this] {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    });
    while (!stop.stop_requested()) {
        ServeOnce(stop);
    }
}

void VirtualReader::ServeOnce(const std::stop_token& stop) {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}};
    timespec timeout{};
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // A reply still on its way keeps the reader busy: it reads nothing meanwhile.
        const bool busy = Busy();
        if (!busy && !pendingInput_.empty()) {
            std::vector<uint8_t> pending;
            pending.swap(pendingInput_);
            HandleInput(pending.data(), pending.size());
            return;
        }
        // Input already noted waits for its line time: the deadline, not the descriptor, wakes us.
        fds[1].fd = (master_ >= 0 && !busy && !inputBatchStart_) ? master_ : -1;
        const auto deadline = NextDeadline();
        auto wait = deadline ? std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - now)
                             : std::chrono::nanoseconds(std::chrono::milliseconds(kIdlePollMs));
        if (wait.count() < 0) {
            wait = std::chrono::nanoseconds(0);
        }
        timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
    }
    const int ready = ::ppoll(fds, 2, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) {
        return;
    }
    if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wakeFd_, &count, sizeof count);
    }
    if (stop.stop_requested()) {
        return;
    }
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    if (fds[1].fd >= 0 && fds[1].fd == master_ && (fds[1].revents & POLLIN)) {
        if (ByteTime().count() > 0) {
            NoteWaitingInput(now);
        } else {
            uint8_t buffer[512];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) {
                HandleInput(buffer, static_cast<size_t>(n));
            }
        }
    }
    if (inputBatchStart_ && inputDue_ <= now && master_ >= 0 && !Busy()) {
        TakePacedInput(now);
        now = Clock::now();
    }
    if (unplugAt_ && *unplugAt_ <= now && master_ >= 0) {
        unplugAt_.reset();
        log_.Note("unplugged for " + std::to_string(options_.unplugForMs) + " ms");
        ClosePty();
        replugAt_ = now + std::chrono::milliseconds(options_.unplugForMs);
    }
    if (replugAt_ && *replugAt_ <= now) {
        replugAt_.reset();
        std::string why;
        if (OpenPty(&why)) {
            log_.Note("plugged in again on " + ptsPath_);
        } else {
            log_.Note("cannot come back: " + why);
            replugAt_ = now + std::chrono::milliseconds(kIdlePollMs);
        }
    }
    if (nextTagRead_ && *nextTagRead_ <= now) {
        TagReadTick();
        *nextTagRead_ += std::chrono::milliseconds(static_cast<long>(1000.0 / options_.tagReadsPerSecond));
        if (*nextTagRead_ < now) {
            *nextTagRead_ = now;
        }
    }
    SendDue();
}

void VirtualReader::NoteWaitingInput(Clock::time_point now) {
    const auto byteTime = ByteTime();
    int queued = 0;
    if (::ioctl(master_, FIONREAD, &queued) != 0 || queued <= 0) {
        queued = 1;
    }
    // On an idle line the first byte is complete one byte time after it arrived; bytes queued behind
    // the last one taken follow it without a gap.
    const auto start = std::max(now, inputLineFreeAt_);
    const auto batch = std::max<long long>(1, std::min<long long>(queued, kInputBatch / byteTime));
    inputBatchStart_ = start;
    inputDue_ = start + batch * byteTime;
}

void VirtualReader::TakePacedInput(Clock::time_point now) {
    const auto byteTime = ByteTime();
    const auto start = *inputBatchStart_;
    inputBatchStart_.reset();
    if (byteTime.count() == 0) {
        return; // the pace was switched off meanwhile: the descriptor is read at once again
    }
    uint8_t buffer[512];
    const auto complete = std::clamp<long long>((now - start) / byteTime, 1, sizeof buffer);
    const ssize_t n = ::read(master_, buffer, static_cast<size_t>(complete));
    if (n <= 0) {
        return;
    }
    inputLineFreeAt_ = start + n * byteTime;
    HandleInput(buffer, static_cast<size_t>(n));
    if (master_ < 0) {
        return;
    }
    int queued = 0;
    if (::ioctl(master_, FIONREAD, &queued) == 0 && queued > 0) {
        // The rest was already waiting: it follows on the line without a gap.
        NoteWaitingInput(inputLineFreeAt_);
    }
}

void VirtualReader::HandleInput(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t byte = data[i];
        if (mode_ == ReaderMode::kBootloader) {
            const auto result = frames_.Push(byte);
            if (result == FrameAssembler::Result::kFrame) {
                HandleFrame(frames_.Take(), frames_.Raw());
            } else if (result == FrameAssembler::Result::kBadChecksum) {
                log_.Bytes("RX", LineBaud(), frames_.Raw());
                log_.Note("bad checksum: no reply");
            } else if (result == FrameAssembler::Result::kBadEnd) {
                log_.Bytes("RX", LineBaud(), frames_.Raw());
                log_.Note("no ETX where the frame should end: dropped");
            }
            if (Busy()) {
                // The bootloader reads the rest once it has answered (or the restart is over).
                pendingInput_.insert(pendingInput_.end(), data + i + 1, data + n);
                return;
            }
            continue;
        }
        if (byte == '\r') {
            const std::string line = std::move(lineBuffer_);
            lineBuffer_.clear();
            HandleLine(line);
            continue;
        }
        if (byte >= 0x20 && byte < 0x7F && lineBuffer_.size() < kMaxCommandLine) {
            lineBuffer_ += static_cast<char>(byte);
        }
    }
}

void VirtualReader::HandleLine(const std::string& line) {
    const uint32_t baud = LineBaud();
    RememberArrival({false, line, 0, baud});
    log_.Text("RX", baud, line);
    if (auto it = options_.answers.find(line); it != options_.answers.end()) {
        QueueReply(LineBytes(it->second), options_.replyDelayMs, AfterSend::kNone, false);
        return;
    }
    const ReaderConfig savedBefore = app_.saved;
    AppReply reply = HandleAppLine(app_, line, VersionLineLocked());
    if (reply.action == AppAction::kSaveConfig && !SaveState()) {
        // Not kept: the reader says so, and what it keeps stays as it was.
        app_.saved = savedBefore;
        reply = {{kSaveFailed}, AppAction::kNone};
    }
    std::vector<uint8_t> bytes;
    for (const auto& l : reply.lines) {
        const auto b = LineBytes(l);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    AfterSend after = AfterSend::kNone;
    switch (reply.action) {
    case AppAction::kNone:
    case AppAction::kDatabaseCleared:
        break;
    case AppAction::kSaveConfig:
        break;
    case AppAction::kEnterBootloader:
        after = AfterSend::kEnterBootloader;
        break;
    }
    if (bytes.empty()) {
        RunAfterSend(after);
        return; // a command that is not answered (the channel command)
    }
    QueueReply(std::move(bytes), options_.replyDelayMs, after, false);
}

void VirtualReader::HandleFrame(const Frame& frame, const std::vector<uint8_t>& raw) {
    const uint32_t baud = LineBaud();
    RememberArrival({true, {}, frame.code, baud});
    log_.Bytes("RX", baud, raw);
    BootloaderReply reply = bootloader_->Handle(frame);
    log_.Note(reply.note);
    QueueReply(std::move(reply.bytes), reply.delayMs + options_.replyDelayMs,
               reply.startApplication ? AfterSend::kStartApplication : AfterSend::kNone, true);
}

void VirtualReader::QueueReply(std::vector<uint8_t> bytes, unsigned delayMs, AfterSend after, bool frame) {
    ++replies_;
    replyDelaysMs_ += delayMs;
    if (frame) {
        ++frameReplies_;
        if (options_.corruptFrameNth != 0 && frameReplies_ == options_.corruptFrameNth && bytes.size() >= 2) {
            bytes[bytes.size() - 2] ^= 0xFF;
            log_.Note("reply checksum corrupted (fault injection)");
        }
    }
    const bool drop = (options_.dropReplyNth != 0 && replies_ == options_.dropReplyNth) ||
                      (options_.dropEveryNth != 0 && replies_ % options_.dropEveryNth == 0);
    const auto due = Clock::now() + std::chrono::milliseconds(delayMs);
    if (drop) {
        log_.Note("reply dropped (fault injection)");
        // Nothing goes out, but the reader still does what the command asked, after the same time.
        outgoing_.push_back({{}, due, true, after, 0});
        return;
    }
    outgoing_.push_back({std::move(bytes), due, true, after, 0});
}

void VirtualReader::QueueUnsolicited(const std::string& line) {
    outgoing_.push_back({LineBytes(line), Clock::now(), false, AfterSend::kNone, 0});
}

void VirtualReader::SendDue() {
    while (!outgoing_.empty() && master_ >= 0) {
        Outgoing& out = outgoing_.front();
        auto now = Clock::now();
        if (out.due > now) {
            return;
        }
        const auto byteTime = ByteTime();
        while (out.sent < out.bytes.size()) {
            if (byteTime.count() > 0) {
                if (nextByteAt_ > now) {
                    return; // a full buffer: tried again shortly
                }
                if (!outputByteAt_) {
                    // The line starts on the byte once the reply is due and the byte before is out,
                    // however late this thread woke.
                    outputByteAt_ = std::max(out.due, outputLineFreeAt_) + byteTime;
                }
                if (*outputByteAt_ > now) {
                    return; // paced: the byte is delivered once the line has carried its last bit
                }
            }
            const size_t chunk = byteTime.count() > 0 ? 1 : out.bytes.size() - out.sent;
            const ssize_t n = ::write(master_, out.bytes.data() + out.sent, chunk);
            if (n <= 0) {
                const int error = errno;
                // A full buffer with a terminal that still reads is back-pressure, as a UART's pace is:
                // try again shortly. Only a terminal that takes nothing for a while loses the bytes,
                // as a serial line nobody listens to does.
                if ((error == EAGAIN || error == EWOULDBLOCK) &&
                    (!outputStalledSince_ || now - *outputStalledSince_ < kOutputStallLimit)) {
                    if (!outputStalledSince_) {
                        outputStalledSince_ = now;
                    }
                    nextByteAt_ = now + kOutputRetry;
                    return;
                }
                outputStalledSince_.reset();
                outputByteAt_.reset();
                log_.Note("output lost: " + std::string(std::strerror(error)));
                out.sent = out.bytes.size();
                break;
            }
            outputStalledSince_.reset();
            out.sent += static_cast<size_t>(n);
            if (byteTime.count() > 0) {
                outputLineFreeAt_ = *outputByteAt_;
                outputByteAt_.reset();
                now = Clock::now();
            }
        }
        if (!out.bytes.empty()) {
            if (out.bytes.front() == kStx) {
                log_.Bytes("TX", LineBaud(), out.bytes);
            } else {
                std::string text(out.bytes.begin(), out.bytes.end());
                size_t start = 0;
                for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
                    log_.Text("TX", LineBaud(), text.substr(start, end - start));
                }
            }
            if (out.holdsInput) {
                ++repliesSent_;
            }
        }
        const AfterSend after = out.after;
        outgoing_.pop_front();
        RunAfterSend(after);
    }
}

void VirtualReader::RunAfterSend(AfterSend after) {
    switch (after) {
    case AfterSend::kNone:
        return;
    case AfterSend::kEnterBootloader:
        EnterBootloader();
        return;
    case AfterSend::kStartApplication:
        StartApplication();
        return;
    }
}

void VirtualReader::EnterBootloader() {
    mode_ = ReaderMode::kBootloader;
    frames_.Clear();
    lineBuffer_.clear();
    log_.Note("restart into the bootloader");
    // The restart itself: nothing is read until it is over.
    outgoing_.push_back(
        {{}, Clock::now() + std::chrono::milliseconds(kRestartMs), true, AfterSend::kNone, 0});
}

void VirtualReader::StartApplication() {
    mode_ = ReaderMode::kApplication;
    frames_.Clear();
    lineBuffer_.clear();
    log_.Note("start application: " + VersionLineLocked());
    outgoing_.push_back(
        {{}, Clock::now() + std::chrono::milliseconds(kRestartMs), true, AfterSend::kNone, 0});
}

void VirtualReader::TagReadTick() {
    if (mode_ != ReaderMode::kApplication || master_ < 0) {
        return;
    }
    ++tagReadCount_;
    char uid[24];
    std::snprintf(uid, sizeof uid, "999%012llu",
                  static_cast<unsigned long long>(tagReadCount_ % 1000000000000ULL));
    QueueUnsolicited(uid);
    if (app_.config["DBA"] == "1" && app_.database.size() < kMaxDatabaseRecords) {
        app_.database.push_back(MakeReadRecord(app_.database.size() + 1, uid, app_.date, app_.time));
    }
}

bool VirtualReader::SaveState() {
    if (options_.statePath.empty()) {
        return true;
    }
    if (auto saved = SaveConfigFile(options_.statePath, app_.saved); !saved) {
        log_.Note("configuration not kept: " + saved.error().text);
        return false;
    }
    log_.Note("configuration kept in " + options_.statePath);
    return true;
}

void VirtualReader::RememberArrival(Arrival arrival) {
    if (arrivals_.size() == kMaxArrivals) {
        arrivals_.pop_front();
    }
    arrivals_.push_back(std::move(arrival));
}

std::string VirtualReader::VersionLineLocked() const {
    return std::string(kFirmwareName) + " " + ProcessorName(options_.cpu) + " IMAGE " +
           HexNumber(flash_.TrailerCrc(kApplicationStart), 8);
}

std::string VirtualReader::VersionLine() const {
    std::lock_guard lock(mutex_);
    return VersionLineLocked();
}

ReaderMode VirtualReader::Mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

ReaderConfig VirtualReader::Config() const {
    std::lock_guard lock(mutex_);
    return app_.config;
}

ReaderConfig VirtualReader::SavedConfig() const {
    std::lock_guard lock(mutex_);
    return app_.saved;
}

std::map<int, std::string> VirtualReader::TagWords() const {
    std::lock_guard lock(mutex_);
    return app_.tagWords;
}

std::vector<std::string> VirtualReader::Database() const {
    std::lock_guard lock(mutex_);
    return app_.database;
}

std::vector<uint8_t> VirtualReader::ReadFlash(uint32_t address, uint32_t len) const {
    std::lock_guard lock(mutex_);
    return flash_.Read(address, len);
}

std::vector<Arrival> VirtualReader::Arrivals() const {
    std::lock_guard lock(mutex_);
    return {arrivals_.begin(), arrivals_.end()};
}

std::vector<std::string> VirtualReader::ReceivedLines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& a : arrivals_) {
        if (!a.frame) {
            lines.push_back(a.line);
        }
    }
    return lines;
}

uint64_t VirtualReader::ReplyDelaysMs() const {
    std::lock_guard lock(mutex_);
    return replyDelaysMs_;
}

unsigned VirtualReader::RepliesSent() const {
    std::lock_guard lock(mutex_);
    return repliesSent_;
}

void VirtualReader::SetTagPresent(bool present) {
    std::lock_guard lock(mutex_);
    app_.tagPresent = present;
}

} // namespace ostrel::sim
