#include "station/station_run.h"

#include "base/hex_text.h"
#include "base/messages.h"
#include "platform/calendar_time.h"
#include "platform/network_port_name.h"
#include "platform/port_enum.h"
#include "platform/ticks.h"
#include "reader/listing_console.h"
#include "reader/reader_operations.h"
#include "serial/serial_link.h"
#include "station/station_host.h"
#include "update/bootloader_handover.h"
#include "update/fixed_rate_check.h"
#include "update/update_session.h"
#include "update/update_texts.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>

namespace ostrel {
namespace {

constexpr const char* kCmdVersionLine = "VER\r";

std::string UtcTimestamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm utc = UtcCalendarTime(now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Sleeps up to ms, in short steps so that a stop request ends it; false when stopped.
bool PauseUnlessStopped(unsigned ms, const std::stop_token& stop) {
    const uint64_t end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        if (stop.stop_requested()) {
            return false;
        }
        Sleep(kStationPollMs);
    }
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
        record_.host = settings_.host;
        record_.port = reader_.port;
        record_.byId = reader_.byId;
        record_.serial = reader_.serial;
        record_.passed = Open() && RunSteps();
        if (link_.IsOpen() && !versionAfterChecked_) {
            if (auto reply = AskVersion()) {
                record_.versionAfter = *reply;
            }
        }
        link_.StopReceiveThread();
        link_.RemoveSink(console_);
        link_.ClosePort();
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

    // Whether an operation passed; a failure's text and cause become the reason.
    bool Passed(const OperationResult& outcome) { return outcome.ok() || Fail(ReasonOf(outcome.error())); }

    bool Open() {
        ComSettings line = link_.Settings();
        line.BaudRate = settings_.applicationBaud;
        link_.SetSettings(line);
        if (const Status opened = link_.OpenComPort(reader_.port); !opened) {
            const std::string& why = opened.error().text;
            return Fail(kMsgFailedToOpen + reader_.port + (why.empty() ? "" : " (" + why + ")"));
        }
        link_.AddSink(console_);
        link_.StartReceiveThread();
        return true;
    }

    bool RunSteps() {
        for (size_t i = 0; i < recipe_.steps.size(); ++i) {
            const PreparedStep& step = recipe_.steps[i];
            if (stop_.stop_requested()) {
                return Fail(kMsgStationCancelled);
            }
            if (reports_.stepStarted) {
                reports_.stepStarted(i, step.step.kind);
            }
            const uint64_t began = GetTickCount64();
            const bool passed = RunStep(step);
            record_.steps.push_back({step.step.kind, passed, GetTickCount64() - began});
            if (!passed) {
                if (record_.reason.empty()) {
                    record_.reason = std::string(StepName(step.step.kind)) + kMsgStationFailed;
                }
                record_.reason = std::string(StepName(step.step.kind)) + ": " + OneLine(record_.reason);
                // The operations see a vanished device only as a time-out or a failed write: say why.
                if (!PortStillThere(reader_.port)) {
                    record_.reason += kMsgStationUnplugged;
                }
                return false;
            }
        }
        return true;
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
            return Passed(ops.SetupReader());
        }
        case StepKind::ProgramTag: {
            PanelState panel = step.panel;
            ReaderOperations ops(link_, host_, panel, console_);
            return Passed(ops.ProgramDataOnTag());
        }
        case StepKind::CheckVersion:
            return CheckVersion(step.step);
        case StepKind::ExportDb:
            return ExportDatabase(step);
        }
        return false;
    }

    std::optional<std::string> AskVersion() {
        if (!link_.SendToReader(kCmdVersionLine)) {
            return std::nullopt;
        }
        return link_.WaitForReply(kStationVersionWaitMs);
    }

    bool Identify() {
        const auto reply = AskVersion();
        if (!reply) {
            return Fail(kMsgStationNoVersion);
        }
        if (record_.versionBefore.empty()) {
            record_.versionBefore = *reply;
        }
        return true;
    }

    std::optional<TargetProcessor> TargetFor(const RecipeStep& step) {
        if (step.target) {
            return step.target;
        }
        if (record_.versionBefore.empty()) {
            if (auto reply = AskVersion()) {
                record_.versionBefore = *reply;
            }
        }
        return ProcessorNamedBy(record_.versionBefore);
    }

    bool Flash(const PreparedStep& step) {
        const auto target = TargetFor(step.step);
        if (!target) {
            return Fail(record_.versionBefore.empty() ? kMsgStationNoVersion : kMsgStationNoProcessor);
        }
        const auto crc = step.image.CrcFor(*target);
        if (!crc) {
            return Fail(kMsgStationImageRefused + std::string(ProcessorName(*target)));
        }
        record_.image = step.image.path;
        record_.imageCrc = crc;

        const LentLine kept = LendLine(link_);
        UpdateRequest request;
        request.image = step.image.image; // what the recipe check read and parsed, never the file again
        request.handover.applicationBaud = kept.live ? kept.settings.BaudRate : settings_.applicationBaud;
        request.handover.downloadBaud = step.step.downloadBaud;
        request.handover.target = *target;
        request.handover.bootloaderMode = step.step.bootloader;
        if (auto refused = FixedRateRefusal(reader_.port, request.handover.applicationBaud,
                                            request.handover.downloadBaud, "download-baud")) {
            return Fail(refused->text);
        }

        std::mutex mutex;
        std::condition_variable ended;
        std::optional<UpdateEnd> end;
        std::string lastStatus;
        UpdateCallbacks callbacks;
        callbacks.progress = reports_.progress;
        callbacks.status = [&](int code) {
            const auto text = DownloadStatusText(code);
            if (!text) {
                return;
            }
            {
                std::lock_guard lock(mutex);
                lastStatus = *text;
            }
            if (reports_.status) {
                reports_.status(*text);
            }
        };
        callbacks.ended = [&](const UpdateEnd& how) {
            std::lock_guard lock(mutex);
            end = how;
            ended.notify_all();
        };

        UpdateSession session(link_);
        // A stop while the hand-over runs on this thread: the session looks at it between its steps.
        std::stop_callback onStop(stop_, [&session] { session.Stop(); });
        if (auto early = session.Start(request, callbacks)) {
            std::lock_guard lock(mutex);
            end = early;
        }
        {
            // A stop that came before Start took its stop request is seen here.
            std::unique_lock lock(mutex);
            while (!ended.wait_for(lock, std::chrono::milliseconds(kStationPollMs),
                                   [&] { return end.has_value(); })) {
                if (stop_.stop_requested()) {
                    lock.unlock();
                    session.Stop();
                    lock.lock();
                }
            }
        }
        session.Stop();
        if (record_.versionBefore.empty() && session.Handover().versionReply) {
            record_.versionBefore = *session.Handover().versionReply;
        }
        GiveLineBack(link_, kept.settings);
        if (end->outcome == UpdateOutcome::Complete) {
            return PauseUnlessStopped(kAfterFlashMs, stop_) || Fail(kMsgStationCancelled);
        }
        if (end->outcome == UpdateOutcome::Cancelled) {
            return Fail(kMsgStationCancelled);
        }
        if (const std::optional<Error> failure = UpdateFailure(*end, lastStatus)) {
            return Fail(ReasonOf(*failure));
        }
        return Fail(std::string("flash") + kMsgStationFailed);
    }

    bool CheckVersion(const RecipeStep& step) {
        const auto reply = AskVersion();
        if (!reply) {
            return Fail(kMsgStationNoVersion);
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
        return Fail(kMsgStationVersionMismatch + *reply + kMsgStationExpected + expected);
    }

    bool ExportDatabase(const PreparedStep& step) {
        PanelState panel;
        ReaderOperations ops(link_, host_, panel, console_);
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
        host_.SetFileAnswer(step.folder + "/" + ExportFileName(reader_, record_.time));
        return Passed(ops.SaveDatabase());
    }

    const PreparedRecipe& recipe_;
    const ReaderPort& reader_;
    const RunSettings& settings_;
    const RunReports& reports_;
    std::stop_token stop_;
    SerialLink link_;
    ListingConsole console_;
    StationHost host_;
    StationRecord record_;
    bool versionAfterChecked_ = false;
};

} // namespace

StationRecord RunRecipe(const PreparedRecipe& recipe, const ReaderPort& reader, const RunSettings& settings,
                        const RunReports& reports, std::stop_token stop) {
    Run run(recipe, reader, settings, reports, std::move(stop));
    return run.Go();
}

std::string OneLine(const std::string& text) {
    std::string line;
    bool breakPending = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            breakPending = true;
            continue;
        }
        if (breakPending && !line.empty()) {
            line += ' ';
        }
        breakPending = false;
        line += c;
    }
    return line;
}

bool VersionShowsCrc(const std::string& reply, uint32_t crc) {
    return Upper(reply).find(HexNumber(crc, 8)) != std::string::npos;
}

std::string ExportFileName(const ReaderPort& reader, const std::string& startTime) {
    std::string name = reader.serial;
    if (name.empty()) {
        // A device path names the reader by its last part.
        const size_t slash = reader.port.rfind('/');
        name = slash == std::string::npos ? reader.port : reader.port.substr(slash + 1);
    }
    for (char& c : name) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        c = plain ? c : '_';
    }
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) {
        name = "reader";
    }
    std::string stamp;
    for (const char c : startTime) {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == 'T' || c == 'Z') {
            stamp += c;
        }
    }
    return name + "-" + stamp + ".xml";
}

} // namespace ostrel
