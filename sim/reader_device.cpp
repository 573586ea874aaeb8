#include "reader_device.h"

#include "base/hex_text.h"
#include "reader_config.h"
#include "tag_database.h"

#include <cstdio>
#include <unistd.h>

namespace ostrel::sim {
namespace {

constexpr const char* kFirmwareName = "OSTREL LF READER FW 3.12";
// Restarting into the bootloader or the application takes this long; input meanwhile is lost.
constexpr std::chrono::milliseconds kRestart{50};
// A listing cut short: how long after its records the line hangs up.
constexpr std::chrono::milliseconds kHangUpAfterReply{100};
// Size of the image the reader leaves the factory with.
constexpr uint32_t kFactoryImageSize = 4096;
// Longest command line the application keeps; the rest of a longer line is dropped.
constexpr size_t kMaxCommandLine = 254;
// Records the reader's database holds; tag reads beyond it are not stored, as on a full reader.
constexpr size_t kMaxDatabaseRecords = 10000;
// Unsolicited tag reads report UIDs "999" followed by a running count of this many digits.
constexpr unsigned long long kTagReadCountWrap = 1000000000000ULL;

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

// The UID of the transponder lying on this reader: one of its own for every virtual reader (FNV-1a of
// the port's name), so that a station's records tell the tags of its readers apart.
std::string TagUidFor(const std::string& name) {
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    return HexNumber(hash, 8);
}

} // namespace

ReaderDevice::ReaderDevice(const VirtualReaderOptions& options, SimLog& log)
    : options_(options), log_(log), faults_(options), flash_(options.cpu) {
    LoadFactoryImage(flash_);
    app_.calPage = options_.calPage;
    app_.tagPresent = options_.tagPresent;
    app_.tagUid = TagUidFor(options_.name);
    app_.database = SeedDatabase();
    mode_ = options_.startInBootloader ? ReaderMode::kBootloader : ReaderMode::kApplication;
}

ReaderDevice::~ReaderDevice() = default;

Status ReaderDevice::Prepare() {
    BootloaderOptions bl;
    bl.cpu = options_.cpu;
    bl.binary = options_.binary;
    bl.eraseTimeScale = options_.eraseTimeScale;
    bootloader_ = std::make_unique<Bootloader>(bl, flash_, faults_);
    if (!options_.dbPath.empty()) {
        auto records = LoadDatabaseFile(options_.dbPath);
        if (!records) {
            return Error{records.error().code, "cannot read the database: " + records.error().text};
        }
        app_.database = std::move(*records);
    }
    if (!options_.statePath.empty() && ::access(options_.statePath.c_str(), F_OK) == 0) {
        auto saved = LoadConfigFile(options_.statePath);
        if (!saved) {
            return Error{saved.error().code, "cannot read the state file: " + saved.error().text};
        }
        app_.saved = std::move(*saved);
        app_.config = app_.saved;
    }
    return {};
}

void ReaderDevice::Receive(std::span<const uint8_t> data, uint32_t baud, PaceTime now) {
    if (faults_.EchoesAllBytes()) {
        // The lines are still noted, so that a test sees what reached the line; none is answered.
        for (const uint8_t byte : data) {
            if (byte != '\r') {
                lineBuffer_.push_back(static_cast<char>(byte));
                continue;
            }
            RememberArrival({false, lineBuffer_, 0, baud});
            log_.Text("RX", baud, lineBuffer_);
            lineBuffer_.clear();
        }
        QueueReply(std::vector<uint8_t>(data.begin(), data.end()), 0, AfterSend::kNone, false, now);
        return;
    }
    for (size_t i = 0; i < data.size(); ++i) {
        const uint8_t byte = data[i];
        if (mode_ == ReaderMode::kBootloader) {
            const auto result = frames_.Push(byte);
            if (result == FrameAssembler::Result::kFrame) {
                HandleFrame(frames_.Take(), frames_.Raw(), baud, now);
            } else if (result == FrameAssembler::Result::kBadChecksum) {
                log_.Bytes("RX", baud, frames_.Raw());
                log_.Note("bad checksum: no reply");
            } else if (result == FrameAssembler::Result::kBadEnd) {
                log_.Bytes("RX", baud, frames_.Raw());
                log_.Note("no ETX where the frame should end: dropped");
            }
            if (Busy()) {
                // The bootloader reads the rest once it has answered (or the restart is over).
                const auto rest = data.subspan(i + 1);
                pendingInput_.insert(pendingInput_.end(), rest.begin(), rest.end());
                return;
            }
            continue;
        }
        if (byte == '\r') {
            const std::string line = std::move(lineBuffer_);
            lineBuffer_.clear();
            HandleLine(line, baud, now);
            continue;
        }
        if (byte >= 0x20 && byte < 0x7F && lineBuffer_.size() < kMaxCommandLine) {
            lineBuffer_ += static_cast<char>(byte);
        }
    }
}

bool ReaderDevice::ReceivePending(uint32_t baud, PaceTime now) {
    if (Busy() || pendingInput_.empty()) {
        return false;
    }
    std::vector<uint8_t> pending;
    pending.swap(pendingInput_);
    Receive(pending, baud, now);
    return true;
}

bool ReaderDevice::Busy() const {
    return !outgoing_.empty() && outgoing_.front().holdsInput;
}

Outgoing* ReaderDevice::Next() {
    return outgoing_.empty() ? nullptr : &outgoing_.front();
}

const Outgoing* ReaderDevice::Next() const {
    return outgoing_.empty() ? nullptr : &outgoing_.front();
}

void ReaderDevice::Delivered(uint32_t baud, PaceTime now) {
    if (outgoing_.empty()) {
        return;
    }
    const Outgoing& out = outgoing_.front();
    if (!out.bytes.empty()) {
        if (out.bytes.front() == kStx) {
            log_.Bytes("TX", baud, out.bytes);
        } else {
            const std::string text(out.bytes.begin(), out.bytes.end());
            size_t start = 0;
            for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
                log_.Text("TX", baud, text.substr(start, end - start));
            }
        }
        if (out.holdsInput) {
            ++repliesSent_;
        }
    }
    const AfterSend after = out.after;
    outgoing_.pop_front();
    RunAfterSend(after, now);
}

void ReaderDevice::LineLost() {
    outgoing_.clear();
    pendingInput_.clear();
    lineBuffer_.clear();
    frames_.Clear();
}

void ReaderDevice::TagRead(PaceTime now) {
    if (mode_ != ReaderMode::kApplication) {
        return;
    }
    ++tagReadCount_;
    char uid[24];
    std::snprintf(uid, sizeof uid, "999%012llu",
                  static_cast<unsigned long long>(tagReadCount_ % kTagReadCountWrap));
    outgoing_.push_back({LineBytes(uid), now, false, AfterSend::kNone, 0});
    if (app_.config["DBA"] == "1" && app_.database.size() < kMaxDatabaseRecords) {
        app_.database.push_back(MakeReadRecord(app_.database.size() + 1, uid, app_.date, app_.time));
    }
}

std::string ReaderDevice::VersionLine() const {
    return std::string(kFirmwareName) + " " + ProcessorName(options_.cpu) + " IMAGE " +
           HexNumber(flash_.TrailerCrc(kApplicationStart), 8);
}

void ReaderDevice::HandleLine(const std::string& line, uint32_t baud, PaceTime now) {
    RememberArrival({false, line, 0, baud});
    log_.Text("RX", baud, line);
    if (faults_.HangsUpOn(++commandLines_) || faults_.HangsUpOnLine(line)) {
        log_.Note("hanging up instead of answering (fault injection)");
        outgoing_.push_back({{}, now, true, AfterSend::kHangUp, 0});
        return;
    }
    if (auto answer = faults_.AnswerToAll(line)) {
        QueueReply(LineBytes(*answer), faults_.ReplyDelayMs(), AfterSend::kNone, false, now);
        return;
    }
    if (auto answer = faults_.ScriptedAnswer(line)) {
        QueueReply(LineBytes(*answer), faults_.ReplyDelayMs(), AfterSend::kNone, false, now);
        return;
    }
    const ReaderConfig savedBefore = app_.saved;
    AppReply reply = HandleAppLine(app_, line, VersionLine());
    // A listing cut short by a pulled plug: the first records go out, then the line goes.
    bool hangUpAfter = false;
    if (const auto records = faults_.RecordsBeforeHangUp();
        records && line == "SL" && reply.lines.size() > *records) {
        reply.lines.resize(*records);
        hangUpAfter = true;
    }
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
    const AfterSend after =
        reply.action == AppAction::kEnterBootloader ? AfterSend::kEnterBootloader : AfterSend::kNone;
    if (bytes.empty()) {
        RunAfterSend(after, now);
        return; // a command that is not answered (the channel command)
    }
    if (options_.tagReadBeforeReplies) {
        TagRead(now); // a transponder reported just as the command came: it goes out first
    }
    QueueReply(std::move(bytes), faults_.ReplyDelayMs(), after, false, now);
    if (hangUpAfter) {
        log_.Note("hanging up in the listing (fault injection)");
        // A moment after the records, so that the terminal has taken them before the line goes.
        outgoing_.push_back({{}, now + kHangUpAfterReply, true, AfterSend::kHangUp, 0});
    }
}

void ReaderDevice::HandleFrame(const Frame& frame, const std::vector<uint8_t>& raw, uint32_t baud,
                               PaceTime now) {
    RememberArrival({true, {}, frame.code, baud});
    log_.Bytes("RX", baud, raw);
    if (identified_ && faults_.SilentAfterIdentify()) {
        log_.Note("frame not answered: silent after Identify (fault injection)");
        return;
    }
    if (faults_.SilentAfterWrites(bootloader_->WritesSeen())) {
        log_.Note("frame not answered: silent after its writes (fault injection)");
        return;
    }
    BootloaderReply reply = bootloader_->Handle(frame);
    log_.Note(reply.note);
    if (frame.code == kCodeIdentify) {
        identified_ = true;
    }
    if (reply.startApplication && faults_.IgnoresStart()) {
        reply.startApplication = false;
        log_.Note("start ignored: the reader stays in its bootloader (fault injection)");
    }
    QueueReply(std::move(reply.bytes), reply.delayMs + faults_.ReplyDelayMs(),
               reply.startApplication ? AfterSend::kStartApplication : AfterSend::kNone, true, now);
}

void ReaderDevice::QueueReply(std::vector<uint8_t> bytes, unsigned delayMs, AfterSend after, bool frame,
                              PaceTime now) {
    replyDelaysMs_ += delayMs;
    const ReplyFate fate = faults_.NextReply(frame);
    if (fate.corrupt && CorruptChecksum(bytes)) {
        log_.Note("reply checksum corrupted (fault injection)");
    }
    const auto due = now + std::chrono::milliseconds(delayMs);
    if (fate.drop) {
        log_.Note("reply dropped (fault injection)");
        // Nothing goes out, but the reader still does what the command asked, after the same time.
        outgoing_.push_back({{}, due, true, after, 0});
        return;
    }
    outgoing_.push_back({std::move(bytes), due, true, after, 0});
}

void ReaderDevice::RunAfterSend(AfterSend after, PaceTime now) {
    switch (after) {
    case AfterSend::kNone:
        return;
    case AfterSend::kEnterBootloader:
        Restart(ReaderMode::kBootloader, now);
        return;
    case AfterSend::kStartApplication:
        Restart(ReaderMode::kApplication, now);
        return;
    case AfterSend::kHangUp:
        hangUpDue_ = true;
        return;
    }
}

void ReaderDevice::Restart(ReaderMode mode, PaceTime now) {
    mode_ = mode;
    frames_.Clear();
    lineBuffer_.clear();
    log_.Note(mode == ReaderMode::kBootloader ? std::string("restart into the bootloader")
                                              : "start application: " + VersionLine());
    // The restart itself: nothing is read until it is over.
    outgoing_.push_back({{}, now + kRestart, true, AfterSend::kNone, 0});
}

bool ReaderDevice::SaveState() {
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

void ReaderDevice::RememberArrival(Arrival arrival) {
    if (arrivals_.size() == kMaxArrivals) {
        arrivals_.pop_front();
    }
    arrivals_.push_back(std::move(arrival));
}

} // namespace ostrel::sim
