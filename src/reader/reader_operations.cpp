#include "reader/reader_operations.h"

#include "base/messages.h"
#include "panel/panel_rules.h"
#include "platform/calendar_time.h"
#include "reader/calibration.h"
#include "reader/database_export.h"
#include "reader/reader_protocol.h"
#include "reader/setup_steps.h"
#include "reader/tag_data.h"

#include <ctime>

namespace ostrel {

namespace {

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    return LocalCalendarTime(now);
}

TagKind SelectedTagKind(const PanelState& panel) {
    if (panel.type4305.checked) {
        return TagKind::Em4305;
    }
    if (panel.type4115.checked) {
        return TagKind::Em4115;
    }
    if (panel.typeHitagS.checked) {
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
    : host_(host), panel_(panel), console_(console), exchange_(link, host, console), waits_(waits) {}

bool ReaderOperations::SetupReader() {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return false;
    }
    // The numeric fields are corrected (each with its message) as if left in turn; setup goes on with
    // the corrections.
    for (const CheckedField field : kCheckedFields) {
        host_.UpdateData(true);
        const FieldCorrection correction = CorrectField(panel_, field);
        if (correction.message) {
            host_.AfxMessageBox(*correction.message);
        }
        CheckedFieldControl(panel_, field).text = correction.text;
        host_.UpdateData(false);
    }
    console_.ClearReceiveText();
    exchange_.RefreshDisplay();

    std::string reply;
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
        const auto status =
            exchange_.Run({step.command, step.timeoutMs, exchange_.FailedToSendMessage(), true}, reply);
        if (status != CommandExchange::Status::Replied) {
            return false;
        }
        replies += reply;
        if (!SetupReplyConfirms(step, reply, console_.ReceiveText())) {
            host_.ErrorBox(kMsgFailedToPerform + step.command);
            return false;
        }
    }
    const bool clean = console_.ReceiveText().find(kReplyErrorMark) == std::string::npos &&
                       replies.find(kReplyErrorMark) == std::string::npos;
    host_.AfxMessageBox(clean ? kMsgSetupDone : kMsgSetupError);
    return clean;
}

bool ReaderOperations::ProgramDataOnTag() {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return false;
    }
    host_.UpdateData(true);
    const std::string data = panel_.data.text;
    const std::string failedToSend = exchange_.FailedToSendMessage();
    std::string reply;

    if (exchange_.Run({kCmdQueryTransponderTypes, waits_.tagMs, failedToSend, false}, reply) !=
        CommandExchange::Status::Replied) {
        return false;
    }
    // The mask is sent back at the end; a reply that is no mask would become a broken command, so
    // nothing is changed on the reader without one.
    const auto savedTypes = TransponderTypesFromReply(reply);
    if (!savedTypes) {
        host_.ErrorBox(kMsgFailedToPerform + std::string(kCmdQueryTransponderTypes));
        return false;
    }

    const TagKind kind = SelectedTagKind(panel_);
    if (exchange_.Run({TagKindRow(kind).algorithmCommand, waits_.tagMs, failedToSend, false}, reply) !=
        CommandExchange::Status::Replied) {
        return false;
    }

    bool succeeded = kind != TagKind::None;
    const auto writes = TagWriteCommands(kind, data);
    for (size_t i = 0; i < writes.size(); ++i) {
        // An EM 4305 that does not answer its first write is taken as no reader on the line; every
        // other silent write is a transponder that did not take the block.
        std::optional<std::string> timeoutMessage;
        if (i == 0 && kind == TagKind::Em4305) {
            timeoutMessage = failedToSend;
        }
        const auto status = exchange_.Run({writes[i], waits_.tagMs, timeoutMessage, true}, reply);
        if (status == CommandExchange::Status::Ended) {
            return false;
        }
        if (!IsWriteAcknowledged(reply)) {
            succeeded = false;
            break;
        }
    }

    if (exchange_.Run({RestoreTransponderTypesCommand(*savedTypes), waits_.tagMs, failedToSend, false},
                      reply) == CommandExchange::Status::Ended) {
        return false;
    }
    exchange_.RefreshDisplay();
    host_.AfxMessageBox(TagResultMessage(kind, succeeded, data));
    return succeeded;
}

void ReaderOperations::ApplyTrimBits(const std::string& page) {
    const TrimBits bits = TrimBitsOf(TrimValueOf(page));
    panel_.fineTrim.text = bits.fine;
    panel_.coarseTrim.text = bits.coarse;
}

bool ReaderOperations::CheckCalibrationValue() {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return false;
    }
    console_.ClearReceiveText();
    exchange_.RefreshDisplay();
    std::string reply;
    if (exchange_.Run({kCmdReadCalibration, waits_.calibrationMs, std::string(kMsgNoCalibrationAnswer), true},
                      reply) != CommandExchange::Status::Replied) {
        return false;
    }
    const auto page = CalibrationPageFromReply(reply);
    if (!page) {
        host_.ErrorBox(kMsgReadingError + std::string(kCmdReadCalibration));
        return false;
    }
    panel_.calibrationPage.text = *page;
    ApplyTrimBits(*page);
    host_.UpdateData(false);
    return true;
}

bool ReaderOperations::ComputeNewCalibrationValue() {
    host_.UpdateData(true);
    const int current = TemperatureThousandths(panel_.currentTemperature.text);
    const int target = TemperatureThousandths(panel_.newTemperature.text);
    const NewTrim result = ComputeNewTrim(panel_.calibrationPage.text, current, target);
    switch (result.status) {
    case NewTrimStatus::NoPage:
        host_.ErrorBox(kMsgCheckCalibrationFirst);
        return false;
    case NewTrimStatus::OutOfRange:
        host_.ErrorBox(kMsgTrimInvalid);
        return false;
    case NewTrimStatus::Ok:
        break;
    }
    panel_.calibrationPage.text = result.page;
    panel_.fineTrim.text = result.bits.fine;
    panel_.coarseTrim.text = result.bits.coarse;
    host_.UpdateData(false);
    return true;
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

void ReaderOperations::OnKillFocusCalibrationPage() {
    host_.UpdateData(true);
    if (!IsCalibrationPage(panel_.calibrationPage.text)) {
        host_.ErrorBox(kMsgCheckCalibrationFirst);
        return;
    }
    ApplyTrimBits(panel_.calibrationPage.text);
    host_.UpdateData(false);
}

bool ReaderOperations::ReadDatabase() {
    return RunDatabaseCommand(kCmdListDatabase);
}

bool ReaderOperations::DeleteDatabase() {
    return RunDatabaseCommand(kCmdDeleteDatabase);
}

bool ReaderOperations::RunDatabaseCommand(const char* command) {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return false;
    }
    host_.UpdateData(true);
    console_.ClearReceiveText();
    std::string reply;
    // Only the first line is awaited; the rest of a listing keeps arriving in the receive text.
    return exchange_.Run({command, waits_.databaseMs, exchange_.FailedToSendMessage(), true}, reply) ==
           CommandExchange::Status::Replied;
}

bool ReaderOperations::SaveDatabase() {
    BusyScope scope(busy_);
    if (!scope.Entered()) {
        return false;
    }
    host_.UpdateData(true);
    FileDialogRequest request;
    request.title = kTitleSaveAs;
    request.startDirectory = DirectoryOf(savePath_);
    request.filter = "*.xml (*.xml)";
    request.save = true;
    const auto chosen = host_.ChooseFile(request);
    if (!chosen || chosen->empty()) {
        return false;
    }
    savePath_ = *chosen;
    host_.UpdateData(false);
    // A copy taken now: lines that arrive while the file is written belong to the next export.
    const std::string text = console_.ReceiveText();
    if (!WriteDatabaseSpreadsheet(savePath_, text)) {
        host_.ErrorBox(kMsgSavingFailed);
        return false;
    }
    host_.AfxMessageBox(kMsgDatabaseSaved);
    return true;
}

} // namespace ostrel
