#include "app/ostrel_terminal_dlg.h"

#include "app/file_version.h"
#include "app/operation_outcome.h"
#include "app/port_handlers.h"
#include "base/messages.h"
#include "panel/panel_rules.h"
#include "platform/file_io.h"
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "settings/com_profile.h"
#include "settings/console_profile.h"
#include "settings/history_profile.h"
#include "settings/settings_file.h"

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
        link_.ClosePort();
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
    LoadSettings(panel, SettingsFilePath(startDirectory_));
    host_.UpdateData(false);

    storedHistory_ = ReadCommandHistory(profile_, kCommandHistoryLimit);
    history_.SetEntries(storedHistory_);
    storedFontSize_ = ReadConsoleFontSize(profile_).value_or(0);
    consoleFontSize_ = storedFontSize_;

    FillComPortList(ports_);
    AddRecentNetworkPorts(ports_, profile_);
    ChooseStartupPort();
    const std::string name = ports_.SelectedText();
    if (ports_.GetCurSel() >= 0 && ports_.GetCount() > 0 && !name.empty()) {
        const auto address = ParsePortAddress(name);
        const Status opened = address ? link_.OpenComPort(*address) : Status(address.error());
        NoteOpen(opened);
        if (opened) {
            link_.StartReceiveThread();
        } else {
            host_.ErrorBox(OpenFailureMessage(name, opened.error()));
        }
    }

    console_.SetReceiveText({});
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
        ports_.SetCurSel(0);
        return;
    }
    ports_.SetCurSel(index);
    LoadRememberedSettings();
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
    } else if (consoleFontSize_ != storedFontSize_ && consoleFontSize_ != 0 &&
               !WriteConsoleFontSize(profile_, consoleFontSize_)) {
        host_.ErrorBox(kMsgConsoleFontNotSaved + profile_.Path());
    }
    if (link_.IsOpen() && !link_.ClosePort()) {
        host_.ErrorBox(kMsgCantClose);
    }
    closed_ = true;
    return true;
}

void COstrelTerminalDlg::OnDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    host_.UpdateData(true);
    const std::string path = SettingsFilePath(startDirectory_);
    // Losing every change without a word would surprise the user; say where the save failed.
    if (!SaveSettings(panel, path)) {
        host_.ErrorBox(kMsgSettingsNotSaved + path);
    }
}

// --- console ---

bool COstrelTerminalDlg::OnSendCmd() {
    host_.UpdateData(true);
    history_.Add(commandText);
    const std::string command = commandText + "\r";
    // The clock starts before the write: a reply may arrive before the write call returns, and would
    // otherwise be timed from the line before it.
    console_.MarkSendStart();
    traffic_.Sent(command);
    hexLog_.Sent(command);
    if (const Status sent = link_.SendToReader(command); !sent) {
        ShowFailure(host_, InStep(sent.error(), "send", kMsgInterfaceError));
        return false;
    }
    console_.ShowTransmitted(command);
    ShowConsole(false);
    return true;
}

void COstrelTerminalDlg::OnReceiveEditChange(const std::string& windowText) {
    const std::string known = console_.ReceiveText();
    if (windowText.size() > known.size()) {
        const std::string typed = windowText.substr(known.size());
        traffic_.Sent(typed);
        hexLog_.Sent(typed);
        link_.SendToReader(typed);
    }
    console_.SetReceiveText(windowText);
}

void COstrelTerminalDlg::OnClearReceive() {
    console_.SetReceiveText({});
    hexLog_.Clear();
    ShowConsole(true);
}

void COstrelTerminalDlg::OnPauseDisplay() {
    console_.SetDisplayPaused(!console_.DisplayPaused());
    hexLog_.SetPaused(console_.DisplayPaused());
    host_.Refresh();
}

void COstrelTerminalDlg::OnLogProcessingTime() {
    console_.SetLogProcessingTime(!console_.LogProcessingTime());
}

void COstrelTerminalDlg::OnWallClockStamps() {
    const bool on = !console_.WallClockStamps();
    console_.SetWallClockStamps(on);
    hexLog_.SetStamps(on);
}

void COstrelTerminalDlg::OnSaveConsole(bool hexView) {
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
    const std::string text = hexView ? hexLog_.Text() : console_.ReceiveText();
    if (const Status saved = WriteFileAtomic(*path, text); !saved) {
        host_.ErrorBox(kMsgConsoleNotSaved + *path + "\n" + saved.error().text);
    }
}

void COstrelTerminalDlg::OnTrafficLog() {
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
    updatePosted_ = false;
    if (receiveUpdateView_) {
        receiveUpdateView_(!console_.DisplayPaused());
        return;
    }
    ShowConsole(!console_.DisplayPaused());
}

void COstrelTerminalDlg::ShowConsole(bool receiveWindow) {
    if (consoleView_) {
        consoleView_(receiveWindow);
    }
}

// --- port list ---

void COstrelTerminalDlg::OnDropDownComPort() {
    const std::string selected = ports_.GetCurSel() >= 0 ? ports_.SelectedText() : std::string();
    ostrel::OnDropDownComPort(ports_);
    AddRecentNetworkPorts(ports_, profile_);
    // A network port is not among the system's ports: the refill could not keep it selected.
    if (const int index = ports_.FindStringExact(selected); index >= 0) {
        ports_.SetCurSel(index);
    }
}

void COstrelTerminalDlg::OnSelChangeComPort(int index) {
    ports_.SetCurSel(index);
    NoteOpen(ostrel::OnSelChangeComPort(ports_, link_, host_));
}

void COstrelTerminalDlg::OnNetworkPort(const std::string& text) {
    NoteOpen(ostrel::OnNetworkPort(ports_, link_, host_, profile_, text));
}

void COstrelTerminalDlg::OnConfigComPort() {
    NoteOpen(ostrel::OnConfigComPort(ports_, link_, host_));
}

void COstrelTerminalDlg::NoteOpen(const Status& opened) {
    if (opened) {
        if (link_.IsOpen()) {
            lastOpenFailure_.clear();
        }
        return;
    }
    lastOpenFailure_ =
        opened.error().text.empty() ? std::string(kMsgFailedToOpen) + link_.PortName() : opened.error().text;
}

// --- panel rules ---

void COstrelTerminalDlg::ValidateField(CheckedField field) {
    host_.UpdateData(true);
    const FieldCorrection correction = CorrectField(panel, field);
    // The message comes before the correction, as the user sees it.
    if (correction.message) {
        host_.AfxMessageBox(*correction.message);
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

void COstrelTerminalDlg::ShowOutcome(const OperationResult& outcome) {
    ShowOperationOutcome(host_, outcome);
}

void COstrelTerminalDlg::OnProgramDataOnTag() {
    if (!operations_.Busy()) {
        ShowOutcome(operations_.ProgramDataOnTag());
    }
}
void COstrelTerminalDlg::OnSetupReader() {
    if (operations_.Busy()) {
        return;
    }
    // The numeric fields are corrected (each with its message) as if left in turn; setup goes on with
    // the corrections.
    for (const CheckedField field : kCheckedFields) {
        ValidateField(field);
    }
    ShowOutcome(operations_.SetupReader());
}
void COstrelTerminalDlg::OnCheckCalValue() {
    if (!operations_.Busy()) {
        ShowOutcome(operations_.CheckCalibrationValue());
    }
}
void COstrelTerminalDlg::OnNewCalValue() {
    ShowOutcome(operations_.ComputeNewCalibrationValue());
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
    if (!operations_.Busy()) {
        ShowOutcome(operations_.ReadDatabase());
    }
}
void COstrelTerminalDlg::OnSaveDb() {
    if (!operations_.Busy()) {
        ShowOutcome(operations_.SaveDatabase());
    }
}
void COstrelTerminalDlg::OnDeleteDb() {
    if (!operations_.Busy()) {
        ShowOutcome(operations_.DeleteDatabase());
    }
}

} // namespace ostrel
