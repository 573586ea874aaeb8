#include "station/station_run.h"

#include "base/hex_text.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/calendar_time.h"
#include "platform/ticks.h"
#include "reader/command_exchange.h"
#include "reader/database_export.h"
#include "reader/listing_console.h"
#include "reader/reader_operations.h"
#include "reader/reply_forms.h"
#include "reader/tag_data.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "station/export_file.h"
#include "station/run_record_fields.h"
#include "station/station_host.h"
#include "station/station_ports.h"
#include "station/station_update.h"
#include "station/tag_template.h"
#include "station/version_query.h"
#include "update/bootloader_handover.h"
#include "update/bootloader_probe.h"
#include "update/update_session.h"
#include "update/update_texts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace ostrel {
namespace {

// Everything one run holds: the link, the console and host the operations use, and the record.
class Run {
  public:
    Run(const PreparedRecipe& recipe, const ReaderPort& reader, const RunSettings& settings,
        const RunReports& reports, StopRequest& stop)
        : recipe_(recipe), reader_(reader), settings_(settings), reports_(reports), stop_(stop) {}

    StationRecord Go() {
        const uint64_t started = GetTickCount64();
        record_.time = UtcTimestamp();
        FillRunFields(record_, recipe_, reader_, settings_);
        record_.passed = Open() && RunSteps();
        // Only a reader whose application answers is asked once more: a bootloader or a device that
        // is no reader is left alone.
        if (link_.IsOpen() && !versionAfterChecked_ && state_ == ReaderState::Application) {
            if (auto reply = AskVersion()) {
                record_.versionAfter = *reply;
            }
        }
        link_.StopReceiveThread();
        link_.SetOpenStateCallback({});
        link_.RemoveSink(console_);
        link_.RemoveSink(versions_);
        if (reports_.traffic != nullptr) {
            link_.RemoveSink(*reports_.traffic);
        }
        (void)link_.ClosePort(); // the run's outcome is decided; a failed close changes nothing in it
        record_.readerLeft = state_;
        record_.end = UtcTimestamp();
        record_.durationMs = GetTickCount64() - started;
        return record_;
    }

  private:
    bool Fail(std::string reason) {
        record_.reason = std::move(reason);
        return false;
    }

    // A failure as the record's reason: its fixed text, then ": " and its cause (the reader's reply, the
    // system's reason, where an update stopped) when it has one.
    static std::string ReasonOf(const Error& error) {
        const std::string cause = Cause(error);
        const std::string& headline = Headline(error);
        // A headline that ends with its cause already ("connection to PORT lost: CAUSE") is said once.
        const bool said = headline.size() > cause.size() &&
                          headline.compare(headline.size() - cause.size(), cause.size(), cause) == 0;
        return cause.empty() || said ? OneLine(headline) : OneLine(headline) + ": " + cause;
    }

    // Whether an operation passed; a failure's text and cause become the reason, and a failure the
    // reader reported keeps its words as the failing reply.
    bool Passed(const OperationResult& outcome, const ReaderOperations& ops) {
        if (outcome.ok()) {
            return true;
        }
        // The reader's own line, never the message made of it.
        if (!ops.FailedReply().empty()) {
            record_.failedReply = ops.FailedReply();
        }
        return Fail(ReasonOf(outcome.error()));
    }

    bool Open() {
        ComSettings line = link_.Settings();
        line.BaudRate = settings_.applicationBaud;
        link_.SetSettings(line);
        const auto address = ParsePortAddress(reader_.port);
        if (!address) {
            return Fail(kMsgFailedToOpen + reader_.port + " (" + address.error().text + ")");
        }
        address_ = *address;
        if (const Status opened = link_.OpenComPort(address_); !opened) {
            const std::string& why = opened.error().text;
            return Fail(kMsgFailedToOpen + reader_.port + (why.empty() ? "" : " (" + why + ")"));
        }
        // The link says when it saw the port go: that, not what is there by the end, names an unplug.
        link_.SetOpenStateCallback([this] { portLost_ = true; });
        link_.AddSink(console_);
        link_.AddSink(versions_);
        if (reports_.traffic != nullptr) {
            link_.AddSink(*reports_.traffic);
        }
        link_.StartReceiveThread();
        return true;
    }

    bool RunSteps() {
        for (size_t i = 0; i < recipe_.steps.size(); ++i) {
            const PreparedStep& step = recipe_.steps[i];
            current_ = i;
            if (stop_.Requested()) {
                if (i == 0) {
                    state_ = ReaderState::Untouched; // opened, but nothing was sent to it
                }
                return Fail(kMsgStationCancelled);
            }
            if (reports_.stepStarted) {
                reports_.stepStarted(i, step.step.kind);
            }
            const uint64_t began = GetTickCount64();
            stepNote_.clear();
            const uint64_t lossesBefore = link_.PortLosses();
            const bool passed = Ready(step.step.kind) && RunStep(step);
            record_.steps.push_back({step.step.kind, passed, GetTickCount64() - began, stepNote_});
            if (!passed) {
                if (record_.reason.empty()) {
                    record_.reason = std::string(StepName(step.step.kind)) + kMsgStationFailed;
                }
                record_.reason = std::string(StepName(step.step.kind)) + ": " + OneLine(record_.reason);
                // The operations see a vanished device only as a time-out or a failed write: say why,
                // also when the port came back before the step gave up. The loss is said once: an
                // update that lost the port says so in its own reason, whether or not the link saw it
                // too (which of the two notices first is a matter of timing).
                if (link_.PortLosses() != lossesBefore) {
                    if (record_.reason.find(" lost: ") == std::string::npos) {
                        record_.reason += " (" + OneLine(Headline(link_.LastLoss())) + ")";
                    }
                    state_ = ReaderState::Unknown;
                }
                // Unplugged is the port's own state: a device whose name has gone, or that the plug
                // watch saw leave.
                if (portLost_.load() || !PortStillThere(address_)) {
                    record_.reason += kMsgStationUnplugged;
                    state_ = ReaderState::Unknown;
                }
                return false;
            }
        }
        return true;
    }

    // Finds out what a reader not yet seen answering runs before a step talks to it: its application
    // (VER answers), its bootloader (only a flash step goes on), or nothing that is a reader.
    bool Ready(StepKind kind) {
        if (state_ == ReaderState::Application || kind == StepKind::Identify ||
            kind == StepKind::CheckVersion) {
            return true; // identify and check-version ask VER themselves, and judge a silence by Unanswered
        }
        if (state_ == ReaderState::Bootloader) {
            return kind == StepKind::Flash || Fail(kMsgStationInBootloader);
        }
        if (const auto reply = AskVersion()) {
            return Answered(*reply);
        }
        return Unanswered(kind);
    }

    std::optional<std::string> AskVersion() {
        Traffic(TrafficDirection::Sent, kCmdVersion);
        return versions_.Ask(link_, kStationVersionWaitMs);
    }

    void Traffic(TrafficDirection direction, std::string_view text) {
        if (reports_.traffic == nullptr) {
            return;
        }
        direction == TrafficDirection::Sent ? reports_.traffic->Sent(text) : reports_.traffic->Note(text);
    }

    // The operations' commands go to the traffic as they are sent (their replies come through the sink).
    void Watch(ReaderOperations& ops) {
        if (reports_.traffic != nullptr) {
            ops.SetSendCallback([this](const std::string& command) { reports_.traffic->Sent(command); });
        }
    }

    // A reply to VER came: a reader's version line makes the reader's application known; anything else
    // (the command echoed back, an error line) is a device that is not a reader, sent nothing more.
    bool Answered(const std::string& reply) {
        if (!LooksLikeVersionReply(reply)) {
            record_.failedReply = reply;
            link_.StopReceiveThread();
            (void)link_.ClosePort(); // what is reported is the device that is no reader
            return Fail(kMsgStationNotAReaderReply);
        }
        state_ = ReaderState::Application;
        lastVersion_ = reply;
        // After a flash step, VER shows the new firmware: "before" stays what was seen before it.
        if (record_.versionBefore.empty() && !flashTried_) {
            record_.versionBefore = reply;
        }
        return true;
    }

    // Whether a reader found in its bootloader may go on with this step: a flash step finishes it, and
    // an identify step before a flash step lets the recipe get there (VER before stays empty).
    bool BootloaderMayGoOn(StepKind kind) const {
        if (kind == StepKind::Flash) {
            return true;
        }
        if (kind != StepKind::Identify) {
            return false;
        }
        for (size_t i = current_ + 1; i < recipe_.steps.size(); ++i) {
            if (recipe_.steps[i].step.kind == StepKind::Flash) {
                return true;
            }
        }
        return false;
    }

    // VER went unanswered: is the reader in its bootloader? Fails unless a bootloader answered and the
    // step may go on with it (BootloaderMayGoOn).
    bool Unanswered(StepKind kind) {
        if (state_ == ReaderState::Bootloader) {
            return BootloaderMayGoOn(kind) || Fail(kMsgStationInBootloader);
        }
        if (!PortStillThere(address_)) {
            return Fail(kMsgStationNoVersion); // the step's reason then says it was unplugged
        }
        const BootloaderProbeResult probe = ProbeBootloader(link_, ProbeRate(), stop_.Token());
        Traffic(TrafficDirection::Note,
                "no answer to VER; at " + std::to_string(ProbeRate()) + " baud " +
                    (probe.outcome == BootloaderProbe::Bootloader ? "a bootloader answers: " + probe.text
                                                                  : std::string("no bootloader answers")));
        switch (probe.outcome) {
        case BootloaderProbe::Bootloader:
            state_ = ReaderState::Bootloader;
            bootloaderId_ = probe.text;
            return BootloaderMayGoOn(kind) || Fail(kMsgStationInBootloader);
        case BootloaderProbe::Stopped:
            return Fail(kMsgStationCancelled);
        case BootloaderProbe::NoPort:
        case BootloaderProbe::Silent:
            break;
        }
        // Neither VER nor Connect: whatever it is, it is sent nothing more.
        link_.StopReceiveThread();
        (void)link_.ClosePort(); // what is reported is the device that is no reader
        return Fail(kMsgStationNotAReader);
    }

    // The rate a bootloader is looked for at: the first flash step's download rate (the rate the update
    // that left it there spoke), else the default.
    uint32_t ProbeRate() const {
        for (const auto& step : recipe_.steps) {
            if (step.step.kind == StepKind::Flash) {
                return step.step.downloadBaud;
            }
        }
        return kDefaultDownloadBaud;
    }

    bool RunStep(const PreparedStep& step) {
        switch (step.step.kind) {
        case StepKind::Identify:
            return Identify();
        case StepKind::Flash:
            return Flash(step);
        case StepKind::Setup: {
            PanelState panel = step.panel;
            // Out-of-range fields are corrected as setup corrects them in the window, and setup goes
            // on with the corrections; nobody is there to read the messages.
            CorrectCheckedFields(panel);
            ReaderOperations ops(link_, host_, panel, console_);
            Watch(ops);
            if (!Passed(ops.SetupReader(), ops)) {
                return false;
            }
            record_.settings = step.settingsPath;
            record_.settingsSha256 = step.settingsSha256;
            return true;
        }
        case StepKind::ProgramTag: {
            PanelState panel = step.panel;
            if (!FillTagData(step, panel)) {
                return false;
            }
            ReaderOperations ops(link_, host_, panel, console_);
            Watch(ops);
            if (!Passed(ops.ProgramDataOnTag(), ops)) {
                return false;
            }
            if (step.step.verify && !VerifyTag(panel)) {
                return false;
            }
            record_.tagData = panel.data.text;
            return true;
        }
        case StepKind::CheckVersion:
            return CheckVersion(step.step);
        case StepKind::ExportDb:
            return ExportDatabase(step);
        }
        return false;
    }

    // A template's fields filled in for this reader ({serial}, the run's next {counter}).
    bool FillTagData(const PreparedStep& step, PanelState& panel) {
        if (!IsTagTemplate(step.step.data)) {
            return true;
        }
        uint64_t count = 0;
        if (step.tagCounter) {
            const auto drawn = step.tagCounter->Draw(reader_.port);
            if (!drawn) {
                return Fail("no number for {counter}: " + drawn.error().text);
            }
            count = *drawn;
        }
        panel.data.text = ExpandTagTemplate(step.step.data, reader_.serial, count);
        return CharacterCount(panel.data.text) <= kTagDataBytes ||
               Fail("the tag data " + panel.data.text + " holds more than " + std::to_string(kTagDataBytes) +
                    " characters");
    }

    // One word of the transponder in the field, read with the reader's own command: its eight hex digits,
    // or nothing when the step failed (no reply, or the reader's refusal, kept as the failing reply).
    std::optional<std::string> ReadTagWord(CommandExchange& exchange, int word) {
        const std::string command = TagReadCommand(word);
        CommandExchange::Request request;
        request.command = command;
        request.timeoutMs = ReplyWaits{}.tagMs;
        request.timeoutMessage = exchange.FailedToSendMessage();
        request.refresh = false;
        request.accepts = IsWordReply; // a tag read meanwhile is no word
        const auto reply = exchange.Run(request);
        if (!reply) {
            Fail(ReasonOf(reply.error()));
            return std::nullopt;
        }
        const std::string line(Trim(*reply));
        if (!IsWordValue(line)) {
            record_.failedReply = line;
            Fail(kMsgStationTagUnreadable + std::to_string(word));
            return std::nullopt;
        }
        return line;
    }

    // Reads back the words the tag was just given and compares them with what was written; the tag's
    // UID goes into the step's note. Fails at the first word that differs, with the reader's line.
    bool VerifyTag(const PanelState& panel) {
        const TagKind kind = KindOf(panel.tagType.value);
        const TagKindInfo& row = TagKindRow(kind);
        CommandExchange exchange(link_, host_, console_);
        exchange.SetStopRequest([this] { return stop_.Requested(); });
        if (reports_.traffic != nullptr) {
            exchange.SetSendCallback([this](const std::string& command) { reports_.traffic->Sent(command); });
        }
        const auto blocks = TagBlocks(panel.data.text);
        for (size_t i = 0; i < blocks.size(); ++i) {
            const int word = row.firstWord + static_cast<int>(i);
            const auto read = ReadTagWord(exchange, word);
            if (!read) {
                return false;
            }
            if (Upper(*read) != blocks[i]) {
                record_.failedReply = *read;
                return Fail(kMsgStationTagMismatch + std::to_string(word) + " holds " + *read + ", " +
                            blocks[i] + " was written");
            }
        }
        const auto uid = ReadTagWord(exchange, row.uidWord);
        if (!uid) {
            return false;
        }
        stepNote_ = std::string(kMsgStationTagVerified) + Upper(*uid);
        return true;
    }

    static TagKind KindOf(TagType type) {
        switch (type) {
        case TagType::Em4115:
            return TagKind::Em4115;
        case TagType::HitagS:
            return TagKind::HitagS;
        case TagType::Em4305:
            break;
        }
        return TagKind::Em4305;
    }

    bool Identify() {
        const auto reply = AskVersion();
        if (!reply) {
            return Unanswered(StepKind::Identify);
        }
        return Answered(*reply);
    }

    // The processor to write: the step's own, else the one VER named, else (a reader found in its
    // bootloader) the one the bootloader's identification names.
    std::optional<TargetProcessor> TargetFor(const RecipeStep& step) {
        if (step.target) {
            return step.target;
        }
        if (state_ == ReaderState::Bootloader) {
            return ProcessorIdentifiedBy(bootloaderId_);
        }
        return ProcessorNamedBy(record_.versionBefore);
    }

    bool Flash(const PreparedStep& step) {
        const auto target = TargetFor(step.step);
        if (!target) {
            if (state_ == ReaderState::Bootloader) {
                return Fail(kMsgStationBootloaderNamesNone +
                            (bootloaderId_.empty() ? "" : ": " + bootloaderId_));
            }
            return Fail(record_.versionBefore.empty() ? kMsgStationNoVersion : kMsgStationNoProcessor);
        }
        const auto crc = step.image.CrcFor(*target);
        if (!crc) {
            return Fail(kMsgStationImageRefused + std::string(ProcessorName(*target)));
        }
        record_.image = step.image.path;
        record_.imageCrc = crc;
        record_.imageSha256 = step.image.sha256;
        if (step.step.skipCurrent && state_ == ReaderState::Application &&
            VersionShowsCrc(lastVersion_, *crc)) {
            stepNote_ = kMsgStationAlreadyCurrent; // nothing sent: the reader runs this image already
            return true;
        }
        flashTried_ = true;

        UpdateRequest request;
        request.image = step.image.image; // what the recipe check read and parsed, never the file again
        request.handover.applicationBaud = settings_.applicationBaud;
        request.handover.downloadBaud = step.step.downloadBaud;
        request.handover.target = *target;
        request.handover.bootloaderMode = step.step.bootloader;
        // The session refuses a line whose rate cannot change before anything is sent.
        request.downloadOption = "download-baud";
        return UpdateEnded(RunStationUpdate(link_, request, reports_, stop_));
    }

    // What an update's end makes of the step and of the state the reader is in.
    bool UpdateEnded(const StationUpdateEnd& update) {
        const UpdateEnd* end = &update.end;
        // The update's link saw the port go: that names the unplug, whatever is there by now.
        if (end->portLost) {
            portLost_ = true;
        }
        if (record_.versionBefore.empty() && update.handover.versionReply) {
            record_.versionBefore = *update.handover.versionReply;
        }
        switch (end->reader) {
        case ReaderLeft::NewFirmware:
            state_ = ReaderState::Application;
            break;
        case ReaderLeft::InBootloader:
            state_ = ReaderState::Bootloader;
            break;
        case ReaderLeft::AsItWas:
            break;
        }
        if (end->outcome == UpdateOutcome::Complete) {
            return stop_.PauseFor(kAfterFlashMs) || Fail(kMsgStationCancelled);
        }
        // Where it stopped, for a reader left without firmware.
        const std::string where = state_ == ReaderState::Bootloader && update.lastPercent > 0
                                      ? " (stopped at " + std::to_string(update.lastPercent) + " %)"
                                      : std::string();
        if (end->outcome == UpdateOutcome::Cancelled) {
            return Fail(kMsgStationCancelled + where);
        }
        if (end->outcome == UpdateOutcome::WrongTarget && update.handover.identity.identified) {
            record_.failedReply = update.handover.identity.text;
        }
        if (const std::optional<Error> failure = UpdateFailure(*end, update.lastStatus)) {
            return Fail(ReasonOf(*failure) + where);
        }
        return Fail(std::string("flash") + kMsgStationFailed + where);
    }

    bool CheckVersion(const RecipeStep& step) {
        const auto reply = AskVersion();
        if (!reply) {
            return Unanswered(StepKind::CheckVersion);
        }
        if (!Answered(*reply)) {
            return false;
        }
        record_.versionAfter = *reply;
        versionAfterChecked_ = true;
        std::string expected;
        if (!step.versionText.empty() && reply->find(step.versionText) == std::string::npos) {
            expected = step.versionText;
        }
        std::optional<uint32_t> crc = step.imageCrc;
        if (step.crcOfFlashedImage) {
            crc = record_.imageCrc;
        }
        if (crc && !VersionShowsCrc(*reply, *crc)) {
            expected += (expected.empty() ? "" : " and ") + std::string("IMAGE ") + HexNumber(*crc, 8);
        }
        if (expected.empty()) {
            return true;
        }
        record_.failedReply = *reply;
        return Fail(kMsgStationVersionMismatch + *reply + kMsgStationExpected + expected);
    }

    bool ExportDatabase(const PreparedStep& step) {
        PanelState panel;
        ReaderOperations ops(link_, host_, panel, console_);
        Watch(ops);
        const uint64_t deadline = GetTickCount64() + kListingDeadlineMs;
        console_.SetQuietForm(IsListingReply); // tag reads meanwhile do not hold the listing's end off
        if (const OperationResult listing = ops.ReadDatabase(); !listing) {
            return Passed(listing, ops);
        }
        switch (console_.WaitUntilQuiet(kListingQuietMs, deadline, stop_.Token())) {
        case QuietWait::kQuiet:
            break;
        case QuietWait::kStopped:
            return Fail(kMsgStationCancelled);
        case QuietWait::kDeadline:
            return Fail(kMsgStationStillSending);
        case QuietWait::kLost:
            return Fail(console_.LossReason()); // the listing was cut short: nothing is exported
        }
        // Its own file: another reader with the same serial number keeps its export.
        const auto file =
            ReserveExportFile(step.folder, ExportFileName(reader_.serial, reader_.port, record_.time));
        if (!file) {
            return Fail(file.error().text);
        }
        host_.SetFileAnswer(*file);
        const size_t records =
            std::min(SplitRecordLines(DatabaseRecords(console_.ReceiveText())).size(), kMaxDatabaseRows);
        if (!Passed(ops.SaveDatabase(), ops)) {
            // The name was reserved for this export alone: a file the save could not fill (a full disk)
            // is not left behind looking like an export of an empty database.
            std::error_code ignored;
            std::filesystem::remove(*file, ignored);
            return false;
        }
        record_.exportFile = *file;
        record_.exportRecords = records;
        return true;
    }

    const PreparedRecipe& recipe_;
    const ReaderPort& reader_;
    const RunSettings& settings_;
    const RunReports& reports_;
    StopRequest& stop_;
    SerialLink link_;
    PortAddress address_; // the reader's port, parsed once when the run opens it
    ListingConsole console_;
    VersionQuery versions_;
    StationHost host_;
    StationRecord record_;
    ReaderState state_ = ReaderState::Unknown;
    std::string bootloaderId_; // the identification of a bootloader found waiting
    bool versionAfterChecked_ = false;
    std::string lastVersion_;           // the latest reply to VER
    std::atomic<bool> portLost_{false}; // the link dropped the port as lost (set on its receive thread)
    std::string stepNote_;              // the running step's note for the record
    size_t current_ = 0;                // the step running
    bool flashTried_ = false;           // a flash step went to the reader
};

} // namespace

StationRecord RunRecipe(const PreparedRecipe& recipe, const ReaderPort& reader, const RunSettings& settings,
                        const RunReports& reports, StopRequest& stop) {
    Run run(recipe, reader, settings, reports, stop);
    return run.Go();
}

} // namespace ostrel
