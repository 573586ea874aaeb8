#include "virtual_reader.h"

#include "platform/posix/poll_wait.h"
#include "platform/ticks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace ostrel::sim {
namespace {

// A line that cannot come back after an unplug (no pty, no link) is tried again after this long.
constexpr std::chrono::milliseconds kReplugRetry{1000};
// A reply that does not fit the terminal's buffer is tried again after this long ...
constexpr std::chrono::milliseconds kOutputRetry{2};
// ... until the terminal has taken nothing for this long; then the rest of the reply is lost.
constexpr std::chrono::milliseconds kOutputStallLimit{1000};
// Paced input is taken in batches of at most this much line time, so a fast line does not cost a
// wake-up per byte; a batch never holds more bytes than are waiting, so the last byte of a command or
// frame is taken exactly when the line has carried it.
constexpr std::chrono::microseconds kInputBatch{1000};
// The most one read takes from the line.
constexpr size_t kReadChunk = 512;

timespec ToTimespec(PaceDuration wait) {
    constexpr long long kNanosecondsPerSecond = 1'000'000'000LL;
    const long long ns = std::max<long long>(0, wait.count());
    return {static_cast<time_t>(ns / kNanosecondsPerSecond), static_cast<long>(ns % kNanosecondsPerSecond)};
}

} // namespace

VirtualReader::VirtualReader(VirtualReaderOptions options)
    : options_(std::move(options)), device_(options_, log_) {
    plug_.downFor = device_.Faults().UnplugFor();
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
    std::lock_guard lock(mutex_);
    if (!options_.logPath.empty() && !log_.IsOpen()) {
        if (auto opened = log_.Open(options_.logPath); !opened) {
            return fail("cannot open the log: " + opened.error().text);
        }
    }
    if (auto prepared = device_.Prepare(); !prepared) {
        return fail(prepared.error().text);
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
    if (auto opened = OpenLine(); !opened) {
        claim_.Release();
        return fail(opened.error().text);
    }
    wake_.Clear(); // a wake-up left from an earlier run
    const auto now = Clock::now();
    if (const auto after = device_.Faults().UnplugAfter()) {
        plug_.unplugAt = now + *after;
    }
    if (options_.tagReadsPerSecond > 0) {
        nextTagRead_ =
            now + std::chrono::milliseconds(static_cast<long>(1000.0 / options_.tagReadsPerSecond));
    }
    log_.Note(std::string("virtual reader ") + options_.name + " on " + line_.SlavePath() + ", " +
              ProcessorName(options_.cpu) +
              (device_.Mode() == ReaderMode::kBootloader ? ", bootloader" : ", application"));
    thread_.Start([this](std::stop_token stop) { Serve(stop); }, [this] { wake_.Signal(); });
    return true;
}

void VirtualReader::Stop() {
    thread_.RequestStop(); // sets the wake signal, which ends the poll
    thread_.Join();
    std::lock_guard lock(mutex_);
    CloseLine();
    claim_.Release();
}

Status VirtualReader::OpenLine() {
    if (auto opened = line_.Open(); !opened) {
        return opened;
    }
    if (claim_.Held()) {
        if (auto published = claim_.Publish(line_.SlavePath()); !published) {
            line_.Close();
            return published;
        }
    }
    return {};
}

void VirtualReader::CloseLine() {
    // A pulled plug takes the link away with the line: the pts number may go to another program
    // before the reader comes back.
    claim_.Withdraw();
    line_.Close();
    device_.LineLost();
    receiver_.Reset();
    sender_.Drop();
}

PaceDuration VirtualReader::LineByteTime() const {
    if (!options_.baudPace) {
        return PaceDuration(0);
    }
    const uint32_t baud = line_.Baud();
    return baud == 0 ? PaceDuration(0) : ByteTime(baud, line_.Frame());
}

std::optional<PaceTime> VirtualReader::NextDeadline() const {
    std::optional<PaceTime> next;
    auto consider = [&next](PaceTime t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    const Outgoing* out = device_.Next();
    if (out && line_.IsOpen()) {
        consider(std::max({out->due, backpressure_.retryAt, sender_.InFlightDone().value_or(PaceTime{})}));
    }
    if (receiver_.Waiting() && line_.IsOpen() && !device_.Busy()) {
        consider(receiver_.Due());
    }
    if (plug_.unplugAt && line_.IsOpen()) {
        consider(*plug_.unplugAt);
    }
    if (plug_.replugAt) {
        consider(*plug_.replugAt);
    }
    if (nextTagRead_ && line_.IsOpen()) {
        consider(*nextTagRead_);
    }
    return next;
}

void VirtualReader::Serve(const std::stop_token& stop) {
    // The line's pace is kept by timed polls: no slack added to them, so each byte is on time.
    UseFineTimerSlack();
    while (!stop.stop_requested()) {
        ServeOnce(stop);
    }
}

void VirtualReader::ServeOnce(const std::stop_token& stop) {
    pollfd fds[2] = {{wake_.Valid() ? detail::FdOf(wake_.Native()) : -1, POLLIN, 0}, {-1, POLLIN, 0}};
    timespec timeout{};
    const timespec* limit = &timeout;
    {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // A reply still on its way keeps the reader busy: it reads nothing meanwhile.
        if (device_.ReceivePending(line_.Baud(), now)) {
            return;
        }
        // Input already noted waits for its line time: the deadline, not the descriptor, wakes us.
        const bool watchLine = line_.IsOpen() && !device_.Busy() && !receiver_.Waiting();
        fds[1].fd = watchLine ? line_.Master() : -1;
        if (const auto deadline = NextDeadline()) {
            timeout = ToTimespec(*deadline - now);
        } else if (!wake_.Valid()) {
            // Without the signal, Stop and Unplug are seen on the next tick.
            timeout = ToTimespec(std::chrono::milliseconds(WakeSignal::kFallbackTickMs));
        } else {
            limit = nullptr; // nothing due: only the line or the signal ends the wait
        }
    }
    const int ready = ::ppoll(fds, 2, limit, nullptr);
    if (ready < 0 && errno != EINTR) {
        return;
    }
    if (fds[0].revents & POLLIN) {
        wake_.Clear();
    }
    if (stop.stop_requested()) {
        return;
    }
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    if (fds[1].fd >= 0 && fds[1].fd == line_.Master() && (fds[1].revents & POLLIN)) {
        ReadInput(now);
    }
    if (receiver_.Waiting() && receiver_.Due() <= now && line_.IsOpen() && !device_.Busy()) {
        TakePacedInput(now);
        now = Clock::now();
    }
    RunSchedules(now);
    SendDue();
    // A fault that hangs the line up: the plug is pulled on the next round, for the usual time.
    if (device_.TakeHangUp()) {
        plug_.unplugAt = Clock::now();
        plug_.downFor = device_.Faults().UnplugFor();
    }
    served_.notify_all();
}

void VirtualReader::ReadInput(PaceTime now) {
    if (LineByteTime().count() > 0) {
        NoteWaitingInput(now);
        return;
    }
    uint8_t buffer[kReadChunk];
    const ssize_t n = line_.Read(buffer, sizeof buffer);
    if (n > 0) {
        device_.Receive({buffer, static_cast<size_t>(n)}, line_.Baud(), Clock::now());
    }
}

void VirtualReader::RunSchedules(PaceTime now) {
    if (plug_.unplugAt && *plug_.unplugAt <= now && line_.IsOpen()) {
        plug_.unplugAt.reset();
        log_.Note("unplugged for " + std::to_string(plug_.downFor.count()) + " ms");
        CloseLine();
        plug_.replugAt = now + plug_.downFor;
    }
    if (plug_.replugAt && *plug_.replugAt <= now) {
        plug_.replugAt.reset();
        if (auto opened = OpenLine()) {
            log_.Note("plugged in again on " + line_.SlavePath());
        } else {
            log_.Note("cannot come back: " + opened.error().text);
            plug_.replugAt = now + kReplugRetry;
        }
    }
    if (nextTagRead_ && *nextTagRead_ <= now) {
        if (line_.IsOpen()) {
            device_.TagRead(now);
        }
        *nextTagRead_ += std::chrono::milliseconds(static_cast<long>(1000.0 / options_.tagReadsPerSecond));
        if (*nextTagRead_ < now) {
            *nextTagRead_ = now;
        }
    }
}

void VirtualReader::NoteWaitingInput(PaceTime now) {
    const auto byteTime = LineByteTime();
    if (byteTime.count() == 0) {
        return; // the pace was switched off: the next poll reads the descriptor at once
    }
    receiver_.NoteWaiting(now, line_.Queued(), byteTime, kInputBatch);
}

void VirtualReader::TakePacedInput(PaceTime now) {
    const auto byteTime = LineByteTime();
    if (byteTime.count() == 0) {
        receiver_.Reset(); // the pace was switched off meanwhile: the descriptor is read at once again
        return;
    }
    uint8_t buffer[kReadChunk];
    const ssize_t n = line_.Read(buffer, receiver_.Complete(now, byteTime, sizeof buffer));
    receiver_.Took(n > 0 ? static_cast<size_t>(n) : 0, byteTime);
    if (n <= 0) {
        return;
    }
    device_.Receive({buffer, static_cast<size_t>(n)}, line_.Baud(), Clock::now());
    if (line_.IsOpen() && line_.Queued() > 0) {
        // The rest was already waiting: it follows on the line without a gap.
        NoteWaitingInput(receiver_.LineFreeAt());
    }
}

void VirtualReader::SendDue() {
    while (line_.IsOpen()) {
        Outgoing* out = device_.Next();
        if (!out) {
            return;
        }
        auto now = Clock::now();
        if (out->due > now) {
            return;
        }
        const auto byteTime = LineByteTime();
        while (out->sent < out->bytes.size()) {
            // Paced, the line starts on a byte once the reply is due and the byte before is out, however
            // late this thread woke; the byte is delivered once the line has carried its last bit.
            if (byteTime.count() > 0 &&
                (backpressure_.retryAt > now || sender_.NextByteDone(out->due, byteTime) > now)) {
                return;
            }
            const size_t chunk = byteTime.count() > 0 ? 1 : out->bytes.size() - out->sent;
            const ssize_t n = line_.Write(out->bytes.data() + out->sent, chunk);
            if (n <= 0) {
                const int error = errno;
                // A full buffer with a terminal that still reads is back-pressure, as a UART's pace is:
                // try again shortly. Only a terminal that takes nothing for a while loses the bytes,
                // as a serial line nobody listens to does.
                auto& stalled = backpressure_.stalledSince;
                if ((error == EAGAIN || error == EWOULDBLOCK) &&
                    (!stalled || now - *stalled < kOutputStallLimit)) {
                    if (!stalled) {
                        stalled = now;
                    }
                    backpressure_.retryAt = now + kOutputRetry;
                    return;
                }
                stalled.reset();
                sender_.Drop();
                log_.Note("output lost: " + std::string(std::strerror(error)));
                out->sent = out->bytes.size();
                break;
            }
            backpressure_.stalledSince.reset();
            out->sent += static_cast<size_t>(n);
            if (byteTime.count() > 0) {
                sender_.Sent();
                now = Clock::now();
            }
        }
        device_.Delivered(line_.Baud(), Clock::now());
    }
}

std::string VirtualReader::PtsPath() const {
    std::lock_guard lock(mutex_);
    return line_.SlavePath();
}

void VirtualReader::Unplug(unsigned downMs) {
    {
        std::lock_guard lock(mutex_);
        plug_.unplugAt = Clock::now();
        plug_.downFor = std::chrono::milliseconds(downMs);
    }
    wake_.Signal();
}

bool VirtualReader::Plugged() const {
    std::lock_guard lock(mutex_);
    return line_.IsOpen();
}

std::string VirtualReader::VersionLine() const {
    std::lock_guard lock(mutex_);
    return device_.VersionLine();
}

ReaderMode VirtualReader::Mode() const {
    std::lock_guard lock(mutex_);
    return device_.Mode();
}

ReaderConfig VirtualReader::Config() const {
    std::lock_guard lock(mutex_);
    return device_.Config();
}

ReaderConfig VirtualReader::SavedConfig() const {
    std::lock_guard lock(mutex_);
    return device_.SavedConfig();
}

std::map<int, std::string> VirtualReader::TagWords() const {
    std::lock_guard lock(mutex_);
    return device_.TagWords();
}

std::vector<std::string> VirtualReader::Database() const {
    std::lock_guard lock(mutex_);
    return device_.Database();
}

std::vector<uint8_t> VirtualReader::ReadFlash(uint32_t address, uint32_t len) const {
    std::lock_guard lock(mutex_);
    return device_.ReadFlash(address, len);
}

std::vector<Arrival> VirtualReader::Arrivals() const {
    std::lock_guard lock(mutex_);
    return {device_.Arrivals().begin(), device_.Arrivals().end()};
}

bool VirtualReader::WaitForArrivals(const std::function<bool(const std::vector<Arrival>&)>& done,
                                    int limitMs) const {
    std::unique_lock lock(mutex_);
    return served_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
        return done({device_.Arrivals().begin(), device_.Arrivals().end()});
    });
}

std::vector<std::string> VirtualReader::ReceivedLines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& a : device_.Arrivals()) {
        if (!a.frame) {
            lines.push_back(a.line);
        }
    }
    return lines;
}

uint64_t VirtualReader::ReplyDelaysMs() const {
    std::lock_guard lock(mutex_);
    return device_.ReplyDelaysMs();
}

unsigned VirtualReader::RepliesSent() const {
    std::lock_guard lock(mutex_);
    return device_.RepliesSent();
}

void VirtualReader::SetTagPresent(bool present) {
    std::lock_guard lock(mutex_);
    device_.SetTagPresent(present);
}

} // namespace ostrel::sim
