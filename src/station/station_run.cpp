#include "station/station_run.h"

#include "base/hex_text.h"
#include "base/messages.h"
#include "base/utf8.h"
#include "platform/calendar_time.h"
#include "platform/network_port_name.h"
#include "platform/port_enum.h"
#include "platform/ticks.h"
#include "reader/database_export.h"
#include "reader/listing_console.h"
#include "reader/reader_operations.h"
#include "reader/tag_data.h"
#include "serial/serial_link.h"
#include "station/export_file.h"
#include "station/run_record_fields.h"
#include "station/station_host.h"
#include "station/station_update.h"
#include "station/tag_template.h"
#include "station/version_query.h"
#include "update/bootloader_handover.h"
#include "update/bootloader_probe.h"
#include "update/fixed_rate_check.h"
#include "update/update_session.h"
#include "update/update_texts.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace ostrel {
namespace {

// Waits ms unless a stop request comes first; false when stopped.
bool PauseUnlessStopped(unsigned ms, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
    return !stop.stop_requested();
}

// Whether the port's device is still there: a virtual port whose owner ended, or a USB adapter pulled,
// loses its name.
bool PortStillThere(const std::string& port) {
    if (IsNetworkPortName(port)) {
        return true; // a lost connection says so in its own reason
    }
    const std::string path = ResolvePortPath(port);
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// Everything one run holds: the link, the console and host the operations use, and the record.
class Run {
  public:
    Run(const PreparedRecipe& recipe, const ReaderPort& reader, const RunSettings& settings,
        const RunReports& reports, std::stop_token stop)
        : recipe_(recipe), reader_(reader), settings_(settings), reports_(reports), stop_(std::move(stop)) {}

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
        link_.RemoveSink(console_);
        link_.RemoveSink(versions_);
        if (reports_.traffic != nullptr) {
            link_.RemoveSink(*reports_.traffic);
        }
        link_.ClosePort();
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
        return cause.empty() ? Headline(error) : OneLine(Headline(error)) + ": " + cause;
    }

    // Whether an operation passed; a failure's text and cause become the reason, and a failure the
    // reader reported keeps its words as the failing reply.
    bool Passed(const OperationResult& outcome) {
        if (outcome.ok()) {
            return true;
        }
        if (outcome.error().isResult) {
            record_.failedReply = OneLine(Cause(outcome.error()));
        }
        return Fail(ReasonOf(outcome.error()));
    }

    bool Open() {
        ComSettings line = link_.Settings();
        line.BaudRate = settings_.applicationBaud;
        link_.SetSettings(line);
        if (const Status opened = link_.OpenComPort(reader_.port); !opened) {
            const std::string& why = opened.error().text;
            return Fail(kMsgFailedToOpen + reader_.port + (why.empty() ? "" : " (" + why + ")"));
        }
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
            if (stop_.stop_requested()) {
                return Fail(kMsgStationCancelled);
            }
            if (reports_.stepStarted) {
                reports_.stepStarted(i, step.step.kind);
            }
            const uint64_t began = GetTickCount64();
            const bool passed = Ready(step.step.kind) && RunStep(step);
            record_.steps.push_back({step.step.kind, passed, GetTickCount64() - began});
            if (!passed) {
                if (record_.reason.empty()) {
                    record_.reason = std::string(StepName(step.step.kind)) + kMsgStationFailed;
                }
                record_.reason = std::string(StepName(step.step.kind)) + ": " + OneLine(record_.reason);
                // The operations see a vanished device only as a time-out or a failed write: say why.
                if (!PortStillThere(reader_.port)) {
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
            Answered(*reply);
            return true;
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

    void Answered(const std::string& reply) {
        state_ = ReaderState::Application;
        // After a flash step, VER shows the new firmware: "before" stays what was seen before it.
        if (record_.versionBefore.empty() && !flashTried_) {
            record_.versionBefore = reply;
        }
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
        if (!PortStillThere(reader_.port)) {
            return Fail(kMsgStationNoVersion); // the step's reason then says it was unplugged
        }
        const BootloaderProbeResult probe = ProbeBootloader(link_, ProbeRate(), stop_);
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
        link_.ClosePort();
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
            if (!Passed(ops.SetupReader())) {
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
            if (!Passed(ops.ProgramDataOnTag())) {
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

    bool Identify() {
        const auto reply = AskVersion();
        if (!reply) {
            return Unanswered(StepKind::Identify);
        }
        Answered(*reply);
        return true;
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
        flashTried_ = true;
        record_.image = step.image.path;
        record_.imageCrc = crc;
        record_.imageSha256 = step.image.sha256;

        UpdateRequest request;
        request.image = step.image.image; // what the recipe check read and parsed, never the file again
        request.handover.applicationBaud = settings_.applicationBaud;
        request.handover.downloadBaud = step.step.downloadBaud;
        request.handover.target = *target;
        request.handover.bootloaderMode = step.step.bootloader;
        {
            const LentLine line = LendLine(link_);
            const auto lineBaud =
                static_cast<uint32_t>(line.live ? line.settings.BaudRate : settings_.applicationBaud);
            if (auto refused = FixedRateRefusal(reader_.port, lineBaud, request.handover.downloadBaud,
                                                "download-baud")) {
                return Fail(refused->text);
            }
        }
        const StationUpdateEnd update = RunStationUpdate(link_, request, reports_, stop_);
        const UpdateEnd* end = &update.end;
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
            return PauseUnlessStopped(kAfterFlashMs, stop_) || Fail(kMsgStationCancelled);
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
        Answered(*reply);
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
        if (const OperationResult listing = ops.ReadDatabase(); !listing) {
            return Passed(listing);
        }
        switch (console_.WaitUntilQuiet(kListingQuietMs, deadline, stop_)) {
        case QuietWait::kQuiet:
            break;
        case QuietWait::kStopped:
            return Fail(kMsgStationCancelled);
        case QuietWait::kDeadline:
            return Fail(kMsgStationStillSending);
        }
        // Its own file: another reader with the same serial number keeps its export.
        const auto file =
            ReserveExportFile(step.folder, ExportFileName(reader_.serial, reader_.port, record_.time));
        if (!file) {
            return Fail(file.error().text);
        }
        host_.SetFileAnswer(*file);
        const size_t records = std::min(SplitRecordLines(console_.ReceiveText()).size(), kMaxDatabaseRows);
        if (!Passed(ops.SaveDatabase())) {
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
    std::stop_token stop_;
    SerialLink link_;
    ListingConsole console_;
    VersionQuery versions_;
    StationHost host_;
    StationRecord record_;
    ReaderState state_ = ReaderState::Unknown;
    std::string bootloaderId_; // the identification of a bootloader found waiting
    bool versionAfterChecked_ = false;
    size_t current_ = 0;      // the step running
    bool flashTried_ = false; // a flash step went to the reader
};

} // namespace

StationRecord RunRecipe(const PreparedRecipe& recipe, const ReaderPort& reader, const RunSettings& settings,
                        const RunReports& reports, std::stop_token stop) {
    Run run(recipe, reader, settings, reports, std::move(stop));
    return run.Go();
}

StationRecord UntouchedRecord(const PreparedRecipe& recipe, const ReaderPort& reader,
                              const RunSettings& settings) {
    StationRecord record;
    FillRunFields(record, recipe, reader, settings);
    record.time = UtcTimestamp();
    record.end = record.time;
    record.reason = kMsgStationCancelled;
    return record;
}

} // namespace ostrel
