#include "station/station_run.h"

#include "base/messages.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/calendar_time.h"
#include "platform/ticks.h"
#include "reader/listing_console.h"
#include "reader/reader_operations.h"
#include "reader/reply_forms.h"
#include "reader/tag_data.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "station/failure_cause.h"
#include "station/run_record_fields.h"
#include "station/run_steps.h"
#include "station/station_host.h"
#include "station/station_ports.h"
#include "station/station_update.h"
#include "station/tag_template.h"
#include "station/version_query.h"
#include "update/bootloader_handover.h"
#include "update/bootloader_probe.h"
#include "update/update_session.h"
#include "update/update_texts.h"

#include <atomic>

namespace ostrel {
namespace {

// Everything one run holds: the link, the console and host the operations use, and the record.
class Run {
  public:
    Run(const PreparedRecipe& recipe, const ReaderPort& reader, const RunSettings& settings,
        const RunReports& reports, StopRequest& stop, StationClock& clock)
        : recipe_(recipe), reader_(reader), settings_(settings), reports_(reports), stop_(stop),
          clock_(clock) {}

    StationRecord Go() {
        const uint64_t started = GetTickCount64();
        record_.time = UtcTimestamp();
        FillRunFields(record_, recipe_, reader_, settings_);
        record_.passed = Open() && RunSteps();
        // A run that failed before any step (its port would not open) is known by its reason alone.
        if (!record_.passed && record_.cause.empty()) {
            record_.cause = CauseFromReason(record_.reason);
        }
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
        failure_.reset();
        return false;
    }

    // A failure whose error is known: its code and words give the record's cause.
    bool Fail(const Error& error, std::string reason) {
        Fail(std::move(reason));
        failure_ = error;
        return false;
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
        return Fail(outcome.error(), ReasonOf(outcome.error()));
    }

    bool Open() {
        ComSettings line = link_.Settings();
        line.BaudRate = settings_.applicationBaud;
        link_.SetSettings(line);
        address_ = reader_.Address();
        if (const Status opened = link_.OpenComPort(address_); !opened) {
            return Fail(WithCause(kMsgFailedToOpen + address_.DisplayName(), opened.error().text, " (", ")"));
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
                Fail(kMsgStationCancelled);
                record_.cause = kCauseStopped;
                return false;
            }
            if (reports_.stepStarted) {
                reports_.stepStarted(i, step.step.kind);
            }
            const uint64_t began = GetTickCount64();
            stepNote_.clear();
            failure_.reset();
            const uint64_t lossesBefore = link_.PortLosses();
            const bool passed = Ready(step.step.kind) && RunStep(step);
            record_.steps.push_back({step.step.kind, passed, GetTickCount64() - began, stepNote_});
            if (!passed) {
                if (record_.reason.empty()) {
                    record_.reason = std::string(StepName(step.step.kind)) + kMsgStationFailed;
                }
                // The cause comes from the step's own error where it has one, else from its words; a
                // loss or an unplug found afterwards adds to what it says.
                Error failure = failure_ ? *failure_ : Error{0, record_.reason};
                record_.reason = std::string(StepName(step.step.kind)) + ": " + OneLine(record_.reason);
                // The operations see a vanished device only as a time-out or a failed write: say why,
                // also when the port came back before the step gave up. The loss is said once: an
                // update that lost the port says so in its own reason, whether or not the link saw it
                // too (which of the two notices first is a matter of timing).
                if (link_.PortLosses() != lossesBefore) {
                    if (record_.reason.find(" lost: ") == std::string::npos) {
                        record_.reason += " (" + OneLine(Headline(link_.LastLoss())) + ")";
                    }
                    if (failure.code == 0) {
                        failure.code = link_.LastLoss().code;
                    }
                    failure.text += " (" + Headline(link_.LastLoss()) + ")";
                    state_ = ReaderState::Unknown;
                }
                // Unplugged is the port's own state: a device whose name has gone, or that the plug
                // watch saw leave.
                if (portLost_.load() || !PortStillThere(address_)) {
                    record_.reason += kMsgStationUnplugged;
                    failure.text += kMsgStationUnplugged;
                    state_ = ReaderState::Unknown;
                }
                record_.cause = FailureCause(step.step.kind, failure);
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

    bool BootloaderMayGoOn(StepKind kind) const { return ostrel::BootloaderMayGoOn(recipe_, current_, kind); }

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

    uint32_t ProbeRate() const { return BootloaderProbeRate(recipe_); }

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

    // How a step run apart ended, taken into the record.
    bool Took(const StepEnd& end) {
        if (!end.failedReply.empty()) {
            record_.failedReply = end.failedReply;
        }
        if (!end.passed) {
            return Fail(end.reason);
        }
        if (!end.note.empty()) {
            stepNote_ = end.note;
        }
        return true;
    }

    StepTools Tools() { return StepTools{link_, host_, console_, reports_.traffic, stop_}; }

    bool VerifyTag(const PanelState& panel) { return Took(ostrel::VerifyTag(Tools(), panel)); }

    bool ExportDatabase(const PreparedStep& step) {
        const ExportEnd end = ostrel::ExportDatabase(Tools(), step, reader_, record_.time);
        if (!Took(end)) {
            return false;
        }
        record_.exportFile = end.file;
        record_.exportRecords = end.records;
        return true;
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
        // The step passes exactly when the update's end is no failure (the rule `ostrel flash` exits by).
        if (!UpdateFailure(*end, update.lastStatus)) {
            return clock_.PauseFor(kAfterFlashMs, stop_) || Fail(kMsgStationCancelled);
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
            return Fail(*failure, ReasonOf(*failure) + where);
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
        const std::string expected = VersionExpected(step, *reply, record_.imageCrc);
        if (expected.empty()) {
            return true;
        }
        record_.failedReply = *reply;
        return Fail(kMsgStationVersionMismatch + *reply + kMsgStationExpected + expected);
    }

    const PreparedRecipe& recipe_;
    const ReaderPort& reader_;
    const RunSettings& settings_;
    const RunReports& reports_;
    StopRequest& stop_;
    StationClock& clock_; // the pause after a flash goes by it
    SerialLink link_;
    PortAddress address_; // the reader's port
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
    std::optional<Error> failure_;      // the error behind the latest failure, when one is known
};

} // namespace

StationRecord RunRecipe(const PreparedRecipe& recipe, const ReaderPort& reader, const RunSettings& settings,
                        const RunReports& reports, StopRequest& stop, StationClock& clock) {
    Run run(recipe, reader, settings, reports, stop, clock);
    return run.Go();
}

} // namespace ostrel
