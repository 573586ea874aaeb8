#include "update/update_session.h"

#include "platform/file_io.h"
#include "platform/ticks.h"
#include "reader/reply_forms.h"
#include "update/bootloader_probe.h"
#include "update/fixed_rate_check.h"
#include "update/hex_image.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <memory>

namespace ostrel {

namespace {

UpdateOutcome OutcomeOf(HandoverStatus status) {
    switch (status) {
    case HandoverStatus::Ready:
        break;
    case HandoverStatus::NoPortAccess:
        return UpdateOutcome::NoPortAccess;
    case HandoverStatus::ConnectFailed:
        return UpdateOutcome::ConnectFailed;
    case HandoverStatus::NoBootloaderCommunication:
        return UpdateOutcome::NoBootloaderCommunication;
    case HandoverStatus::WrongTarget:
        return UpdateOutcome::WrongTarget;
    case HandoverStatus::WrongTargetFromVersion:
        return UpdateOutcome::WrongTargetFromVersion;
    case HandoverStatus::Cancelled:
        return UpdateOutcome::Cancelled;
    case HandoverStatus::UnexpectedReply:
        return UpdateOutcome::UnexpectedReply;
    }
    assert(false && "a ready hand-over has no outcome of its own");
    return UpdateOutcome::Failed;
}

UpdateOutcome OutcomeOf(DownloadResult result) {
    switch (result) {
    case DownloadResult::Complete:
        return UpdateOutcome::Complete;
    case DownloadResult::Stopped:
        return UpdateOutcome::Cancelled;
    case DownloadResult::ImageRefused:
    case DownloadResult::EraseFailed:
    case DownloadResult::WriteFailed:
    case DownloadResult::VerifyFailed:
    case DownloadResult::ConnectFailed:
        return UpdateOutcome::Failed;
    }
    return UpdateOutcome::Failed;
}

// Where a hand-over that did not reach the worker left the reader.
ReaderLeft LeftBy(const HandoverResult& handover) {
    if (handover.status == HandoverStatus::UnexpectedReply) {
        return ReaderLeft::AsItWas; // refused before "FLASH", or "FLASH" refused by the application
    }
    return handover.flashSent || handover.bootloaderAnswered ? ReaderLeft::InBootloader : ReaderLeft::AsItWas;
}

UpdateEnd EndBeforeWorker(UpdateOutcome outcome, const ImageCheck& image, const HandoverResult& handover,
                          const UpdateRequest& request) {
    UpdateEnd end;
    end.outcome = outcome;
    end.reader = LeftBy(handover);
    end.image = image;
    end.target = request.handover.target;
    end.versionReply = handover.versionReply.value_or(std::string());
    end.rerunTarget = request.handover.target;
    if (handover.identity.identified) {
        // A reader left in its bootloader takes an update only for the processor its bootloader names.
        end.rerunTarget = ProcessorIdentifiedBy(handover.identity.text).value_or(end.rerunTarget);
    }
    end.roundTripMs = std::max(handover.applicationRoundTripMs, handover.bootloaderRoundTripMs);
    end.portError = handover.portError;
    end.unexpectedCommand = handover.unexpectedCommand;
    end.unexpectedLine = handover.unexpectedLine;
    end.echoed = handover.echoed;
    return end;
}

} // namespace

ImageCheck CheckImage(const FirmwareImage& image, TargetProcessor target) {
    ImageCheck check;
    check.path = image.path;
    const HexImage& parsed = image.For(target);
    check.result = parsed.result;
    check.line = parsed.line;
    if (parsed.result == HexParseResult::Complete) {
        check.crc = parsed.crc;
        check.blocks = parsed.blocks.size();
    }
    return check;
}

ImageCheck UnreadableImage(const std::string& path, const Error& why) {
    ImageCheck check;
    check.path = path;
    check.unreadable = why;
    return check;
}

UpdateSession::UpdateSession(SerialLink& serial)
    : serial_(serial), link_([&serial] { return serial.Port(); }), worker_(link_) {}

UpdateSession::~UpdateSession() {
    Stop();
}

void UpdateSession::Start(const UpdateRequest& request, UpdateCallbacks callbacks) {
    // The one way an end before the worker leaves: through ended, after Start has let go of its state.
    std::optional<UpdateEnd> early = Begin(request, callbacks);
    if (early && callbacks.ended) {
        callbacks.ended(*early);
    }
}

std::optional<UpdateEnd> UpdateSession::Begin(const UpdateRequest& request, UpdateCallbacks& callbacks) {
    std::stop_token stop;
    {
        std::lock_guard lock(control_);
        assert(!Running() && "the session runs already");
        // A run that ended by itself may still hold its threads when the owner did not stop it.
        worker_.Stop();
        link_.StopDownloadReadThread();
        stop_ = std::stop_source();
        stop = stop_.get_token();
        starting_ = true;
    }
    struct StartingDone {
        std::atomic<bool>& flag;
        ~StartingDone() { flag = false; }
    } done{starting_};
    handover_ = HandoverResult{};
    image_ = ImageCheck{};

    // The image was read and parsed before; one that cannot be used for this target is refused while
    // the reader still runs what it ran.
    image_ = request.image ? CheckImage(**request.image, request.handover.target)
                           : UnreadableImage(request.image.error().subject, request.image.error());
    if (!image_.opened()) {
        return EndBeforeWorker(UpdateOutcome::CannotOpenFile, image_, handover_, request);
    }
    if (image_.result != HexParseResult::Complete) {
        return EndBeforeWorker(UpdateOutcome::ImageRejected, image_, handover_, request);
    }
    // A line whose rate is set at its converter cannot follow the switch to the download rate: refused
    // while nothing has been sent, or the reader would be left in its bootloader at a rate it cannot hear.
    {
        const LentLine line = LendLine(serial_);
        const uint32_t lineBaud = line.live() ? line.settings.BaudRate : request.handover.applicationBaud;
        if (auto refused = FixedRateRefusal(serial_.Address(), serial_.Capabilities(), lineBaud,
                                            request.handover.downloadBaud, request.downloadOption)) {
            UpdateEnd end = EndBeforeWorker(UpdateOutcome::NoPortAccess, image_, handover_, request);
            end.refusal = std::move(*refused);
            return end;
        }
    }
    handover_ = HandOverToBootloader(serial_, link_, request.handover, stop, callbacks.connected,
                                     callbacks.handingOver);
    if (handover_.status != HandoverStatus::Ready) {
        return EndBeforeWorker(OutcomeOf(handover_.status), image_, handover_, request);
    }

    std::lock_guard lock(control_);
    // Cleared under the lock, so that a Stop from now on stops what starts here.
    starting_ = false;
    if (stop.stop_requested()) {
        link_.StopDownloadReadThread();
        return EndBeforeWorker(UpdateOutcome::Cancelled, image_, handover_, request);
    }
    DownloadJob job;
    job.image = *request.image;
    job.target = request.handover.target;
    job.binaryWrite = handover_.identity.identified ? handover_.identity.binaryWrites : request.binaryWrites;
    job.applicationLine = handover_.applicationLine;
    job.waits = request.handover.waits;
    job.roundTripMs = handover_.bootloaderRoundTripMs;

    DownloadReports reports;
    reports.progress = [report = callbacks.progress](int percent) {
        if (report) {
            report(percent);
        }
    };
    // "Programming complete" waits for the end: only an application that answers after Start completes
    // the update, and a reader whose new firmware did not start stays at "Starting Application".
    auto completeHeld = std::make_shared<std::atomic<bool>>(false);
    reports.status = [report = callbacks.status, completeHeld](int code) {
        if (code == kStatusComplete) {
            completeHeld->store(true);
            return;
        }
        if (report) {
            report(code);
        }
    };
    reports.stage = callbacks.stage;
    reports.setLine = [this](const ComSettings& line) { return serial_.SetCommState(line); };
    reports.end = [this, report = std::move(callbacks.ended), status = callbacks.status, completeHeld,
                   base = EndBeforeWorker(UpdateOutcome::Cancelled, image_, handover_, request),
                   options = request.handover](const DownloadEnd& download) {
        UpdateEnd end = base;
        end.outcome = OutcomeOf(download.result);
        end.download = download.result;
        end.lineError = download.lineError;
        end.portLost = download.portLost;
        end.fault = download.fault;
        // The bootloader was connected: only an application that answers after Start shows that it left.
        end.reader = ReaderLeft::InBootloader;
        if (end.outcome == UpdateOutcome::Complete) {
            // Asked even when the port did not confirm the application's rate: the answer (or its absence)
            // says where the reader is, and the unconfirmed rate is the failure either way.
            end.versionAfter = AskStartedApplication(options, std::max(base.roundTripMs, 1u));
            if (end.versionAfter) {
                end.reader = ReaderLeft::NewFirmware;
            } else {
                end.outcome = UpdateOutcome::NotStarted;
                end.portLost = link_.PortLost();
            }
            if (end.lineError) {
                end.outcome = UpdateOutcome::LineNotRestored;
            }
        }
        if (end.outcome == UpdateOutcome::Complete && completeHeld->load() && status) {
            status(kStatusComplete);
        }
        if (report) {
            report(end);
        }
    };
    // The worker owns the end from here: Start itself reports nothing more.
    callbacks.ended = nullptr;
    worker_.StartDownloadThread(std::move(job), std::move(reports));
    return std::nullopt;
}

std::optional<std::string> UpdateSession::AskStartedApplication(const HandoverOptions& options,
                                                                uint32_t roundTripMs) {
    // The application's lines come through the link's receive thread again; the bootloader's is done.
    link_.StopDownloadReadThread();
    if (!serial_.ReceiveThreadRunning()) {
        serial_.StartReceiveThread();
    }
    if (SerialPort* port = serial_.Port()) {
        (void)port->Purge(); // a port that has gone shows as the missing answer below
    }
    // Any answer after the first "VER" shows an application that runs: the answer to an earlier "VER"
    // that came late counts as well as the last one's.
    const UpdateWaits& waits = options.waits;
    for (int attempt = 0; attempt < waits.startedAttempts; ++attempt) {
        if (options.sent) {
            options.sent(kCmdVersion);
        }
        (void)serial_.SendToReader(kCmdVersion); // a failed send shows as the missing answer
        // A tag read the new application streams shows it runs, but it is no answer to "VER".
        if (auto answer =
                serial_.WaitForReply(ReplyWindow(waits.startedWaitMs, roundTripMs), IsVersionReply)) {
            return answer;
        }
    }
    return std::nullopt;
}

void UpdateSession::Stop() {
    std::lock_guard lock(control_);
    stop_.request_stop();
    if (starting_) {
        return;
    }
    worker_.Stop();
    link_.StopDownloadReadThread();
}

LentLine LendLine(const SerialLink& serial) {
    LentLine lent;
    if (Status read = serial.GetCommState(lent.settings); !read) {
        lent.unread = read.error();
        lent.settings = serial.Settings();
    }
    return lent;
}

Status GiveLineBack(SerialLink& serial, const ComSettings& settings) {
    if (SerialPort* port = serial.Port()) {
        (void)port->Purge(); // what the line still holds is dropped either way; a dead port fails below
    }
    Status set = serial.SetCommState(settings);
    if (!serial.ReceiveThreadRunning()) {
        serial.StartReceiveThread();
    }
    return set;
}

} // namespace ostrel
