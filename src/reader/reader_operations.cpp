#include "reader/reader_operations.h"

#include "base/messages.h"
#include "base/wire_text.h"
#include "panel/panel_rules.h"
#include "platform/calendar_time.h"
#include "reader/calibration.h"
#include "reader/database_export.h"
#include "reader/reader_protocol.h"
#include "reader/reply_forms.h"
#include "reader/setup_steps.h"
#include "reader/tag_data.h"

#include <cerrno>
#include <ctime>
#include <optional>

namespace ostrel {

namespace {

std::string CommandText(std::string_view command) {
    return std::string(command.substr(0, command.find('\r')));
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    return LocalCalendarTime(now);
}

TagKind SelectedTagKind(const PanelState& panel) {
    switch (panel.tagType.value) {
    case TagType::Em4305:
        return TagKind::Em4305;
    case TagType::Em4115:
        return TagKind::Em4115;
    case TagType::HitagS:
        return TagKind::HitagS;
    }
    return TagKind::None;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// Marks an operation as running for its whole extent, so that a window event handled during a
// refresh cannot start a second one on top of it.
class ReaderOperations::BusyScope {
  public:
    explicit BusyScope(bool& busy) : busy_(busy), entered_(!busy) { busy_ = true; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    ~BusyScope() {
        if (entered_) {
            busy_ = false;
        }
    }
    bool Entered() const { return entered_; }

  private:
    bool& busy_;
    bool entered_;
};

ReaderOperations::ReaderOperations(SerialLink& link, DialogHost& host, PanelState& panel,
                                   OperationConsole& console, const ReplyWaits& waits)
    : host_(host), panel_(panel), console_(console), exchange_(link, host, console), waits_(waits) {
    exchange_.SetLateWait(waits.lateMs);
}

std::vector<std::string> CorrectCheckedFields(PanelState& panel) {
    std::vector<std::string> messages;
    for (const CheckedField field : kCheckedFields) {
        const FieldCorrection correction = CorrectField(panel, field);
        if (correction.message) {
            messages.push_back(*correction.message);
        }
        CheckedFieldControl(panel, field).text = correction.text;
    }
    return messages;
}

namespace {

// Another operation runs (a window event handled during a refresh): this one does not start.
Error BusyError(const char* step) {
    Error busy(EBUSY, "another reader operation is running");
    busy.step = step;
    return busy;
}

// A reply the operation cannot use: message for the user, the reply (without its line end) as cause.
Error BadReply(const char* step, std::string message, std::string_view command, std::string_view reply) {
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) {
        reply.remove_suffix(1);
    }
    Error error(0, reply.empty() ? std::string("no reply")
                                 : "the reader replied \"" + std::string(reply) + "\"");
    return InStep(std::move(error), step, std::move(message),
                  std::string(command.substr(0, command.find('\r'))));
}

// The reader's words without the line end the exchange gives a reply.
std::string WithoutLineEnd(std::string reply) {
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) {
        reply.pop_back();
    }
    return reply;
}

// The line of text that holds the reader's error mark, without its line end; empty when none does.
std::string LineWithMark(const std::string& text) {
    const size_t mark = text.find(kReplyErrorMark);
    if (mark == std::string::npos) {
        return {};
    }
    const size_t begin = text.find_last_of("\r\n", mark);
    const size_t from = begin == std::string::npos ? 0 : begin + 1;
    const size_t end = text.find_first_of("\r\n", mark);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

} // namespace

OperationResult ReaderOperations::SetupReader() {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return BusyError(kStepSetup);
    }
    // A value the reader's command language cannot carry stops the setup before its first command.
    if (Status wire = CheckSetupValues(panel_); !wire) {
        return InStep(wire.error(), kStepSetup);
    }
    console_.ClearReceiveText();
    exchange_.RefreshDisplay();

    // Every reply of this setup, for the final error check: a paused display keeps them out of the
    // receive text, and an error must never end as "completed successfully".
    std::string replies;
    for (SetupStep step : BuildSetupSteps(panel_, LocalNow(), waits_)) {
        // The clock is read when its step is sent, not when the list was built.
        if (step.number == kSetupStepTime) {
            step.command = SetupTimeCommand(LocalNow());
        } else if (step.number == kSetupStepDate) {
            step.command = SetupDateCommand(LocalNow());
        }
        CommandExchange::Request request{step.command, step.timeoutMs, exchange_.FailedToSendMessage(), true};
        request.wrongReplyMessage = kMsgFailedToPerform + step.command;
        auto reply = exchange_.Run(request);
        if (!reply) {
            return InStep(reply.error(), kStepSetup);
        }
        replies += *reply;
        if (!SetupReplyConfirms(step, *reply, console_.ReceiveText())) {
            failedReply_ = WithoutLineEnd(*reply);
            return BadReply(kStepSetup, kMsgFailedToPerform + step.command, step.command, *reply);
        }
    }
    const bool clean = console_.ReceiveText().find(kReplyErrorMark) == std::string::npos &&
                       replies.find(kReplyErrorMark) == std::string::npos;
    if (!clean) {
        Error error(0, "a reply carried the reader's error mark \"" + std::string(1, kReplyErrorMark) + "\"");
        error = InStep(std::move(error), kStepSetup, kMsgSetupError);
        error.isResult = true;
        failedReply_ = LineWithMark(
            replies.find(kReplyErrorMark) != std::string::npos ? replies : console_.ReceiveText());
        return error;
    }
    return std::string(kMsgSetupDone);
}

OperationResult ReaderOperations::ProgramDataOnTag() {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return BusyError(kStepProgramTag);
    }
    host_.UpdateData(true);
    const std::string data = panel_.data.text;
    const std::string failedToSend = exchange_.FailedToSendMessage();
    // The tag would hold the low bytes of other characters (U+010D as CR): refused before the reader
    // is asked anything.
    if (Status wire = CheckWireText("tag data", data); !wire) {
        return InStep(wire.error(), kStepProgramTag);
    }

    CommandExchange::Request query{kCmdQueryTransponderTypes, waits_.tagMs, failedToSend, false};
    query.wrongReplyMessage = kMsgFailedToPerform + std::string(kCmdQueryTransponderTypes);
    auto savedReply = exchange_.Run(query);
    if (!savedReply) {
        return InStep(savedReply.error(), kStepProgramTag);
    }
    // The mask is sent back at the end; a reply that is no mask would become a broken command, so
    // nothing is changed on the reader without one.
    const auto savedTypes = TransponderTypesFromReply(*savedReply);
    if (!savedTypes) {
        failedReply_ = WithoutLineEnd(*savedReply);
        return BadReply(kStepProgramTag, kMsgFailedToPerform + std::string(kCmdQueryTransponderTypes),
                        kCmdQueryTransponderTypes, *savedReply);
    }

    const TagKind kind = SelectedTagKind(panel_);
    if (auto algorithm =
            exchange_.Run({TagKindRow(kind).algorithmCommand, waits_.tagMs, failedToSend, false});
        !algorithm) {
        return InStep(algorithm.error(), kStepProgramTag);
    }

    std::optional<Error> refused;
    if (kind == TagKind::None) {
        refused = Error(); // the sentence says it all
    }
    const auto writes = TagWriteCommands(kind, data);
    for (size_t i = 0; i < writes.size() && !refused; ++i) {
        // An EM 4305 that does not answer its first write is taken as no reader on the line; every
        // other silent write is a transponder that did not take the block.
        // A stop between the writes leaves the rest unwritten, but the types are still given back.
        if (exchange_.StopRequested()) {
            refused =
                InStep(Error(ECANCELED, "the program was asked to end; the tag may hold part of the data"),
                       kStepProgramTag, kMsgStoppedBefore + writes[i].substr(0, writes[i].find('\r')),
                       writes[i].substr(0, writes[i].find('\r')));
            break;
        }
        std::optional<std::string> timeoutMessage;
        if (i == 0 && kind == TagKind::Em4305) {
            timeoutMessage = failedToSend;
        }
        auto reply = exchange_.Run({writes[i], waits_.tagMs, timeoutMessage, true});
        if (!reply) {
            return InStep(reply.error(), kStepProgramTag);
        }
        if (!IsWriteAcknowledged(*reply)) {
            failedReply_ = WithoutLineEnd(*reply);
            refused = BadReply(kStepProgramTag, {}, writes[i], *reply);
        }
    }

    if (auto restored = exchange_.Run(
            {RestoreTransponderTypesCommand(*savedTypes), waits_.tagMs, failedToSend, false, true});
        !restored) {
        return InStep(restored.error(), kStepProgramTag);
    }
    exchange_.RefreshDisplay();
    if (refused && refused->code == ECANCELED) {
        return std::move(*refused);
    }
    if (refused) {
        Error error = InStep(std::move(*refused), kStepProgramTag, TagResultMessage(kind, false, data));
        error.isResult = true;
        return error;
    }
    return TagResultMessage(kind, true, data);
}

void ReaderOperations::ApplyTrimBits(const std::string& page) {
    const TrimBits bits = TrimBitsOf(TrimValueOf(page));
    panel_.fineTrim.text = bits.fine;
    panel_.coarseTrim.text = bits.coarse;
}

OperationResult ReaderOperations::CheckCalibrationValue() {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return BusyError(kStepCalibrate);
    }
    console_.ClearReceiveText();
    exchange_.RefreshDisplay();
    CommandExchange::Request request{kCmdReadCalibration, waits_.calibrationMs,
                                     std::string(kMsgNoCalibrationAnswer), true};
    request.wrongReplyMessage = kMsgReadingError + std::string(kCmdReadCalibration);
    auto reply = exchange_.Run(request);
    if (!reply) {
        return InStep(reply.error(), kStepCalibrate);
    }
    const auto page = CalibrationPageFromReply(*reply);
    if (!page) {
        failedReply_ = WithoutLineEnd(*reply);
        return BadReply(kStepCalibrate, kMsgReadingError + std::string(kCmdReadCalibration),
                        kCmdReadCalibration, *reply);
    }
    panel_.calibrationPage.text = *page;
    ApplyTrimBits(*page);
    host_.UpdateData(false);
    return std::string();
}

OperationResult ReaderOperations::ComputeNewCalibrationValue() {
    host_.UpdateData(true);
    const int current = TemperatureThousandths(panel_.currentTemperature.text);
    const int target = TemperatureThousandths(panel_.newTemperature.text);
    const NewTrim result = ComputeNewTrim(panel_.calibrationPage.text, current, target);
    switch (result.status) {
    case NewTrimStatus::NoPage:
        return InStep(Error(0, kMsgCheckCalibrationFirst), kStepCalibrate);
    case NewTrimStatus::OutOfRange: {
        // The message names the range the entry must keep to, not only that it left it.
        std::string text = kMsgTrimInvalid;
        if (const auto range = NewTemperatureRange(panel_.calibrationPage.text, current)) {
            text += std::string("\n") + kMsgTrimRange + TemperatureText(range->lowMilli) + kMsgTrimRangeAnd +
                    TemperatureText(range->highMilli) + kMsgTrimRangeCurrent + TemperatureText(current) +
                    kMsgTrimRangeEnd;
        }
        return InStep(Error(0, text), kStepCalibrate);
    }
    case NewTrimStatus::Ok:
        break;
    }
    panel_.calibrationPage.text = result.page;
    panel_.fineTrim.text = result.bits.fine;
    panel_.coarseTrim.text = result.bits.coarse;
    host_.UpdateData(false);
    // The page is computed, not written: the result box says so and what would overwrite it.
    return kMsgNewCalibrationPage + result.page + "\n" + kMsgNewCalibrationNotWritten;
}

void ReaderOperations::OnKillFocusCurrentTemperature() {
    host_.UpdateData(true);
    panel_.currentTemperature.text = NormalisedTemperatureText(panel_.currentTemperature.text);
    host_.UpdateData(false);
}

void ReaderOperations::OnKillFocusNewTemperature() {
    host_.UpdateData(true);
    panel_.newTemperature.text = NormalisedTemperatureText(panel_.newTemperature.text);
    host_.UpdateData(false);
}

Status ReaderOperations::OnKillFocusCalibrationPage() {
    host_.UpdateData(true);
    if (!IsCalibrationPage(panel_.calibrationPage.text)) {
        return InStep(Error(0, kMsgCheckCalibrationFirst), kStepCalibrate);
    }
    ApplyTrimBits(panel_.calibrationPage.text);
    host_.UpdateData(false);
    return {};
}

OperationResult ReaderOperations::ReadDatabase() {
    return RunDatabaseCommand(kCmdListDatabase);
}

OperationResult ReaderOperations::DeleteDatabase() {
    return RunDatabaseCommand(kCmdDeleteDatabase);
}

OperationResult ReaderOperations::RunDatabaseCommand(const char* command) {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return BusyError(kStepDatabase);
    }
    host_.UpdateData(true);
    console_.ClearReceiveText();
    // Only the first line is awaited; the rest of a listing keeps arriving in the receive text.
    CommandExchange::Request request{command, waits_.databaseMs, exchange_.FailedToSendMessage(), true};
    auto reply = exchange_.Run(request);
    if (!reply) {
        return InStep(reply.error(), kStepDatabase);
    }
    // The reader refused the command: the database was neither listed nor cleared.
    if (reply->find(kReplyErrorMark) != std::string::npos) {
        failedReply_ = WithoutLineEnd(*reply);
        return BadReply(kStepDatabase, kMsgFailedToPerform + CommandText(command), command, *reply);
    }
    return std::string();
}

OperationResult ReaderOperations::SaveDatabase() {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return BusyError(kStepSaveSpreadsheet);
    }
    host_.UpdateData(true);
    FileDialogRequest request;
    request.title = kTitleSaveAs;
    request.startDirectory = DirectoryOf(savePath_);
    request.filter = "*.xml (*.xml)";
    request.save = true;
    const auto chosen = host_.ChooseFile(request);
    if (!chosen || chosen->empty()) {
        return std::string();
    }
    savePath_ = *chosen;
    host_.UpdateData(false);
    // A copy taken now: lines that arrive while the file is written belong to the next export.
    // Only record lines become rows: the empty database's "DB EMPTY" and tag reads that came between the
    // records are no records.
    const std::string text = DatabaseRecords(console_.ReceiveText());
    if (const Status written = WriteDatabaseSpreadsheet(savePath_, text); !written) {
        // The path leads the cause: the box has no other place that says which file it was.
        Error error = written.error();
        error.text = savePath_ + ": " + error.text;
        return InStep(std::move(error), kStepSaveSpreadsheet, kMsgSavingFailed, savePath_);
    }
    return std::string(kMsgDatabaseSaved);
}

} // namespace ostrel
