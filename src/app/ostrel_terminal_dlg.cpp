#include "app/ostrel_terminal_dlg.h"

#include "app/command_line_bytes.h"
#include "app/database_question.h"
#include "app/file_version.h"
#include "app/operation_outcome.h"
#include "app/port_handlers.h"
#include "app/window_texts.h"
#include "base/messages.h"
#include "base/text.h"
#include "base/wire_text.h"
#include "panel/panel_rules.h"
#include "platform/file_io.h"
#include "platform/known_folders.h"
#include "platform/ticks.h"
#include "reader/database_export.h"
#include "serial/port_address.h"
#include "settings/com_profile.h"
#include "settings/console_profile.h"
#include "settings/history_profile.h"
#include "settings/settings_file.h"
#include "settings/settings_place.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ostrel {

COstrelTerminalDlg::COstrelTerminalDlg(DialogHost& host, AppProfile& profile)
    : host_(host), profile_(profile), operations_(link_, host_, panel, console_) {
    console_.SetSendStartTime(GetTickCount32());
    console_.SetChangeCallback([this] {
        if (!updatePosted_.exchange(true)) {
            host_.Post([this] { OnReceiveUpdate(); });
        }
    });
    // The hex log first: the console's change notice makes the window show both.
    link_.AddSink(hexLog_);
    link_.AddSink(console_);
    link_.AddSink(traffic_);
    operations_.SetSendCallback([this](const std::string& command) {
        // Called before the write: the reply is timed from its own command.
        console_.MarkSendStart();
        traffic_.Sent(command);
        hexLog_.Sent(command);
    });
    traffic_.SetFailureCallback([this](const Error& error) {
        host_.Post([this, error] { host_.ErrorBox(kMsgTrafficLogStopped + error.text); });
    });
}

COstrelTerminalDlg::~COstrelTerminalDlg() {
    link_.RemoveSink(console_);
    link_.RemoveSink(hexLog_);
    link_.RemoveSink(traffic_);
    traffic_.SetFailureCallback({});
    console_.SetChangeCallback({});
    if (!closed_) {
        link_.StopReceiveThread();
        (void)link_.ClosePort(); // the window is gone: nobody is left to tell
    }
}

bool COstrelTerminalDlg::OnInitDialog() {
    CFileVersion version;
    if (version.Open()) {
        windowTitle = version.GetProductName();
        version.Close();
    }

    // The settings file stays where the program was started, whatever directory a file dialog
    // moves the process to later.
    std::error_code ec;
    startDirectory_ = std::filesystem::current_path(ec).string();
    settingsPath_ = SettingsFileFor(startDirectory_, UserSettingsFolder());
    const Status loaded = LoadSettings(panel, settingsPath_);
    host_.UpdateData(false);

    storedHistory_ = ReadCommandHistory(profile_, kCommandHistoryLimit);
    history_.SetEntries(storedHistory_);
    storedFontSize_ = ReadConsoleFontSize(profile_).value_or(0);
    consoleFontSize_ = storedFontSize_;
    storedView_ = ReadViewChoices(profile_, kMaxScrollbackLines);
    view_ = storedView_;
    console_.SetWallClockStamps(view_.stamps);
    hexLog_.SetStamps(view_.stamps);
    console_.SetScrollbackLines(view_.scrollbackLines);

    FillComPortList(ports_);
    AddRecentNetworkPorts(ports_, profile_);
    ChooseStartupPort();
    const std::string name = ports_.SelectedText();
    if (ports_.GetCurSel() >= 0 && ports_.GetCount() > 0 && !name.empty()) {
        const auto address = PickedPort(ports_);
        const Status opened = address ? link_.OpenComPort(*address) : Status(address.error());
        NoteOpen(opened);
        if (opened) {
            link_.StartReceiveThread();
            if (!replacedPortNote_.empty()) {
                replacingPort_ = name;
            }
        } else {
            host_.ErrorBox(address ? OpenFailureMessage(*address, opened.error())
                                   : Describe(address.error()));
        }
    }

    console_.SetReceiveText({});
    if (!replacingPort_.empty()) {
        console_.AddNote(kMarkStart + replacedPortNote_ + kMarkEnd);
    }
    if (!loaded) {
        // The file is never written over while it cannot be read; the console tells why the panel shows
        // the defaults, without a box that would hold the start up.
        console_.AddNote(kMarkSettingsUnreadable + settingsPath_ + ": " + loaded.error().text + kMarkEnd);
    }
    commandText.clear();
    host_.UpdateData(false);
    return true;
}

void COstrelTerminalDlg::ChooseStartupPort() {
    const std::string remembered = ReadComPortName(profile_);
    if (startupPort_ && !startupPort_->empty()) {
        // A port named on the command line need not be listed (a device path, a port that appears
        // late); it is added so the list shows what is open.
        int index = ports_.FindStringExact(*startupPort_);
        if (index < 0) {
            index = ports_.AddString(*startupPort_);
        }
        ports_.SetCurSel(index);
        if (ports_.SelectedText() == remembered) {
            LoadRememberedSettings();
        }
        return;
    }
    if (ports_.GetCount() == 0) {
        return;
    }
    if (remembered.empty()) {
        ports_.SetCurSel(0);
        return;
    }
    const int index = ports_.FindStringExact(remembered);
    if (index < 0) {
        // The first port rather than none (the reader may sit on another adapter now), but said: the
        // user's commands go to a port the user did not choose.
        ports_.SetCurSel(0);
        replacedPortNote_ = remembered + kMsgPortReplaced + ports_.SelectedText() + kMsgPortReplacedEnd;
        return;
    }
    ports_.SetCurSel(index);
    LoadRememberedSettings();
}

std::string COstrelTerminalDlg::PortNote() const {
    return !replacingPort_.empty() && link_.PortName() == replacingPort_ ? replacedPortNote_ : std::string();
}

void COstrelTerminalDlg::LoadRememberedSettings() {
    ComSettings settings = link_.Settings();
    ReadComSettings(profile_, settings);
    link_.SetSettings(settings);
}

bool COstrelTerminalDlg::OnClose() {
    if (operations_.Busy()) {
        return false;
    }
    if (closed_) {
        return true;
    }
    if (!SaveSettingsAtClose()) {
        return false;
    }
    link_.StopReceiveThread();
    traffic_.Stop();
    const std::string name = link_.PortName();
    // The profile is left as it was when it cannot be read or written; the user learns the port and
    // its settings were not remembered.
    if (!name.empty() && !WriteComSettings(profile_, name, link_.Settings())) {
        host_.ErrorBox(kMsgPortSettingsNotSaved + profile_.Path());
    } else if (history_.Entries() != storedHistory_ && !WriteCommandHistory(profile_, history_.Entries())) {
        // One box for one profile that cannot be written.
        host_.ErrorBox(kMsgHistoryNotSaved + profile_.Path());
    } else if ((consoleFontSize_ != storedFontSize_ && consoleFontSize_ != 0 &&
                !WriteConsoleFontSize(profile_, consoleFontSize_)) ||
               (view_ != storedView_ && !WriteViewChoices(profile_, view_))) {
        host_.ErrorBox(kMsgConsoleFontNotSaved + profile_.Path());
    }
    if (link_.IsOpen() && !link_.ClosePort()) {
        host_.ErrorBox(kMsgCantClose);
    }
    closed_ = true;
    return true;
}

// --- console ---

bool COstrelTerminalDlg::OnSendCmd() {
    const FocusOnReturn focus(*this);
    host_.UpdateData(true);
    history_.Add(commandText);
    // Typed text goes on the wire only as the reader's command language allows; hex input is the
    // technician's explicit way to send any byte.
    if (!hexInput) {
        if (const Status wire = CheckWireText("command", commandText); !wire) {
            ShowFailure(host_, InStep(wire.error(), "send"));
            return false;
        }
    }
    const Result<std::string> bytes = CommandBytes(commandText, lineEnding, hexInput);
    if (!bytes) {
        host_.MessageBox(kMsgHexInputRefused + bytes.error().text, kTitleSendFailed, MsgIcon::Exclamation);
        return false;
    }
    const std::string& command = *bytes;
    // After Disconnect a command still goes to the port in use: it is opened again here, as Connect
    // does, because the link opens no port without its receive thread. A failed open has said why.
    if (!Connected() && !link_.PortName().empty()) {
        ShowPortInUse(ports_, link_);
        const Status opened = ostrel::OnSelChangeComPort(ports_, link_, host_);
        NoteOpen(opened);
        if (!opened) {
            return false;
        }
    }
    // The clock starts before the write: a reply may arrive before the write call returns, and would
    // otherwise be timed from the line before it.
    console_.MarkSendStart();
    traffic_.Sent(command);
    hexLog_.Sent(command);
    if (const Status sent = hexInput ? link_.SendRawBytes(command) : link_.SendToReader(command); !sent) {
        ShowFailure(host_, InStep(sent.error(), "send", kMsgInterfaceError), {kAppCaption, kTitleSendFailed});
        return false;
    }
    console_.ShowTransmitted(command);
    ShowConsole(false);
    return true;
}

void COstrelTerminalDlg::OnClearReceive() {
    const FocusOnReturn focus(*this);
    console_.SetReceiveText({});
    hexLog_.Clear();
    ShowConsole(true);
}

void COstrelTerminalDlg::OnPauseDisplay() {
    const FocusOnReturn focus(*this);
    console_.SetDisplayPaused(!console_.DisplayPaused());
    hexLog_.SetPaused(console_.DisplayPaused());
    host_.Refresh();
}

void COstrelTerminalDlg::OnLogProcessingTime() {
    const FocusOnReturn focus(*this);
    console_.SetLogProcessingTime(!console_.LogProcessingTime());
}

void COstrelTerminalDlg::OnWallClockStamps() {
    const FocusOnReturn focus(*this);
    const bool on = !console_.WallClockStamps();
    console_.SetWallClockStamps(on);
    hexLog_.SetStamps(on);
    view_.stamps = on;
}

void COstrelTerminalDlg::OnScrollback(size_t lines) {
    const FocusOnReturn focus(*this);
    view_.scrollbackLines = std::min(lines, kMaxScrollbackLines);
    console_.SetScrollbackLines(view_.scrollbackLines);
    ShowConsole(true);
}

void COstrelTerminalDlg::OnFindHold(bool holding) {
    console_.SetTrimHold(holding);
    if (!holding) {
        // The lines kept meanwhile go at once, not with the next line from the reader.
        console_.SetScrollbackLines(console_.ScrollbackLines());
        ShowConsole(true);
    }
}

void COstrelTerminalDlg::OnSaveConsole(bool hexView) {
    const FocusOnReturn focus(*this);
    FileDialogRequest request;
    request.title = kTitleSaveConsole;
    request.startDirectory = startDirectory_;
    request.fileName = kConsoleFileName;
    request.filter = kFilterSaveConsole;
    request.save = true;
    const auto path = host_.ChooseFile(request);
    if (!path) {
        return;
    }
    // The text as it is now: lines that arrive while the file is written go to the next save.
    std::string text = hexView ? hexLog_.Text() : console_.ShownText();
    // The marks of dropped bytes are Latin-1 in the window's text; the file is UTF-8.
    for (size_t at = 0; (at = text.find_first_of({kMarkOpen, kMarkClose}, at)) != std::string::npos;
         at += 2) {
        text.insert(at, 1, '\xC2');
    }
    if (const Status saved = WriteFileAtomic(*path, text); !saved) {
        host_.ErrorBox(WithCause(kMsgConsoleNotSaved + *path, saved.error().text));
        return;
    }
    host_.MessageBox(kMsgConsoleSaved + *path, kTitleConsoleSaved, MsgIcon::Information);
}

void COstrelTerminalDlg::OnTrafficLog() {
    const FocusOnReturn focus(*this);
    if (traffic_.Running()) {
        traffic_.Stop();
        return;
    }
    FileDialogRequest request;
    request.title = kTitleTrafficLog;
    request.startDirectory = startDirectory_;
    request.fileName = kTrafficLogFileName;
    request.filter = kFilterTrafficLog;
    request.save = true;
    request.appends = true;
    const auto path = host_.ChooseFile(request);
    if (!path) {
        return;
    }
    if (const Status started = traffic_.Start(*path); !started) {
        host_.ErrorBox(kMsgTrafficLogNotStarted + started.error().text);
    }
}

void COstrelTerminalDlg::OnReceiveUpdate() {
    if (receiveUpdateView_) {
        // The view gathers updates into its next repaint and says when it takes them
        // (ReceiveUpdateTaken): lines until then post nothing, so a flood wakes the dialog thread at
        // the display's pace, not once a line.
        receiveUpdateView_(!console_.DisplayPaused());
        return;
    }
    updatePosted_ = false;
    ShowConsole(!console_.DisplayPaused());
}

void COstrelTerminalDlg::ShowConsole(bool receiveWindow) {
    if (consoleView_) {
        consoleView_(receiveWindow);
    }
}

// --- panel rules ---

void COstrelTerminalDlg::ValidateField(CheckedField field) {
    host_.UpdateData(true);
    const FieldCorrection correction = CorrectField(panel, field);
    // The message comes before the correction, as the user sees it.
    if (correction.message) {
        host_.MessageBox(*correction.message, kTitleValueCorrected, MsgIcon::Exclamation);
    }
    CheckedFieldControl(panel, field).text = correction.text;
    host_.UpdateData(false);
}
void COstrelTerminalDlg::ValidateSwitchOffTime() {
    ValidateField(CheckedField::SwitchOffTime);
}
void COstrelTerminalDlg::ValidateReadingTime() {
    ValidateField(CheckedField::ReadingTime);
}
void COstrelTerminalDlg::ValidateCarrierIdOffset() {
    ValidateField(CheckedField::CarrierIdOffset);
}
void COstrelTerminalDlg::ValidateCarrierIdLength() {
    ValidateField(CheckedField::CarrierIdLength);
}
void COstrelTerminalDlg::OnClickedSemi() {
    ostrel::OnClickedSemi(panel, host_);
}
void COstrelTerminalDlg::OnClickedBluetooth() {
    ostrel::OnClickedBluetooth(panel, host_);
}
void COstrelTerminalDlg::OnClickedFormatHex() {
    ostrel::OnClickedFormatHex(panel, host_);
}
void COstrelTerminalDlg::OnClickedFormatIso11784() {
    ostrel::OnClickedFormatIso11784(panel, host_);
}
void COstrelTerminalDlg::OnClickedFormatIsoBde() {
    ostrel::OnClickedFormatIsoBde(panel, host_);
}

// --- reader operations ---

void COstrelTerminalDlg::ShowOutcome(const OperationResult& outcome, const OutcomeTitles& titles) {
    ShowOperationOutcome(host_, outcome, titles);
}

void COstrelTerminalDlg::OnProgramDataOnTag() {
    const FocusOnReturn focus(*this);
    if (!operations_.Busy()) {
        host_.UpdateData(true);
        const size_t typed = panel.data.text.size();
        OperationResult outcome = operations_.ProgramDataOnTag();
        // A tag holds 16 characters: shorter data went with blanks after it, which the user should know
        // before reading the tag back.
        if (outcome && !outcome->empty() && typed < kDataFieldLength) {
            *outcome += "\n" + std::to_string(typed) + kMsgDataPadded;
        }
        ShowOutcome(outcome, {kTitleTagProgrammed, kTitleTagNotProgrammed});
    }
}
void COstrelTerminalDlg::OnSetupReader() {
    const FocusOnReturn focus(*this);
    if (operations_.Busy()) {
        return;
    }
    // The numeric fields are corrected (each with its message) as if left in turn; setup goes on with
    // the corrections.
    for (const CheckedField field : kCheckedFields) {
        ValidateField(field);
    }
    ShowOutcome(operations_.SetupReader(), {kTitleReaderSetUp, kTitleSetupFailed});
}
void COstrelTerminalDlg::OnCheckCalValue() {
    const FocusOnReturn focus(*this);
    if (!operations_.Busy()) {
        ShowOutcome(operations_.CheckCalibrationValue(), {kTitleCalibrationRead, kTitleCalibrationFailed});
    }
}
void COstrelTerminalDlg::OnNewCalValue() {
    const FocusOnReturn focus(*this);
    // Empty temperatures would compute a trim from 0 degrees to 0 degrees: nothing changes, and the
    // user is told what is missing instead of seeing nothing happen.
    host_.UpdateData(true);
    if (Trim(panel.currentTemperature.text).empty() || Trim(panel.newTemperature.text).empty()) {
        host_.MessageBox(kMsgEnterTemperatures, kTitleCalibrationFailed, MsgIcon::Exclamation);
        return;
    }
    ShowOutcome(operations_.ComputeNewCalibrationValue(), {kTitleCalibrationRead, kTitleCalibrationFailed});
}
void COstrelTerminalDlg::OnKillFocusCurrentTemperature() {
    operations_.OnKillFocusCurrentTemperature();
}
void COstrelTerminalDlg::OnKillFocusNewTemperature() {
    operations_.OnKillFocusNewTemperature();
}
void COstrelTerminalDlg::OnKillFocusCalibrationPage() {
    if (const Status page = operations_.OnKillFocusCalibrationPage(); !page) {
        // The field's own check: its fixed text, as before the value is used.
        host_.ErrorBox(Headline(page.error()));
    }
}
void COstrelTerminalDlg::OnReadDb() {
    const FocusOnReturn focus(*this);
    if (!operations_.Busy()) {
        const OperationResult outcome = operations_.ReadDatabase();
        listingRead_ = outcome.ok();
        ShowOutcome(outcome, {kTitleDatabaseRead, kTitleDatabaseNotRead});
    }
}
void COstrelTerminalDlg::OnSaveDb() {
    const FocusOnReturn focus(*this);
    if (!operations_.Busy()) {
        OperationResult outcome = operations_.SaveDatabase();
        // The box names the file: the user sees where the listing went.
        if (outcome && !outcome->empty()) {
            *outcome += "\n" + operations_.SavePath();
        }
        ShowOutcome(outcome, {kTitleDatabaseSaved, kTitleDatabaseNotSaved});
    }
}
void COstrelTerminalDlg::OnDeleteDb() {
    const FocusOnReturn focus(*this);
    if (operations_.Busy()) {
        return;
    }
    // Erasing cannot be undone: the user confirms, knowing how many records a listing showed.
    std::optional<size_t> listed;
    if (listingRead_) {
        if (const size_t count = CountListedRecords(console_.ReceiveText()); count > 0) {
            listed = count;
        }
    }
    if (host_.MessageBox(DeleteDatabaseQuestion(listed), kTitleDeleteDatabase, MsgIcon::Question) != kIdYes) {
        return;
    }
    listingRead_ = false;
    ShowOutcome(operations_.DeleteDatabase(), {kTitleDatabaseDeleted, kTitleDatabaseNotDeleted});
}

} // namespace ostrel
