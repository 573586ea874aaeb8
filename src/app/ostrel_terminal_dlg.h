// The main window without its toolkit: the console on the left, the reader settings panel on the
// right, the port list, and the window's lifecycle from start-up to the close procedure. A host (the
// Qt view, or the test host) shows it; every widget state lives here or in the panel state, and the
// host's data exchange copies it to and from the widgets.
#pragma once

#include "app/command_history.h"
#include "app/command_line_bytes.h"
#include "app/console_log.h"
#include "app/operation_outcome.h"
#include "app/session_hex_log.h"
#include "app/traffic_log.h"
#include "app/window_activity.h"
#include "panel/panel_rules.h"
#include "panel/panel_state.h"
#include "platform/app_profile.h"
#include "platform/host.h"
#include "reader/reader_operations.h"
#include "serial/port_list.h"
#include "serial/serial_link.h"
#include "settings/console_profile.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// How long "Break" holds the line low: longer than a character at any rate a reader uses, as short as
// a terminal's break.
inline constexpr int kBreakMs = 250;

class COstrelTerminalDlg {
  public:
    COstrelTerminalDlg(DialogHost& host, AppProfile& profile);
    COstrelTerminalDlg(const COstrelTerminalDlg&) = delete;
    COstrelTerminalDlg& operator=(const COstrelTerminalDlg&) = delete;
    // Runs the close procedure if no path has yet, so the receive thread never outlives the dialog.
    ~COstrelTerminalDlg();

    // A port chosen on the command line: used instead of the remembered one at start-up.
    void SetStartupPort(std::string name) { startupPort_ = std::move(name); }

    // Start-up: title, settings file, port list, the remembered port opened with its line settings.
    bool OnInitDialog();
    // The close procedure: writes the settings file, stops the receive thread, remembers the port and its
    // line settings and the command history (when it changed), closes the port. False (nothing done)
    // while a reader operation runs, and when the settings file could not be written and the user keeps
    // the window open (the box says the file and the system's reason): the window must stay open then.
    // Every way of ending the window (title bar, "Exit", Esc) goes through here.
    bool OnClose();
    // The window ends with nobody to answer a question (a signal, the session ending): a settings file
    // that cannot be written is reported as an error and the close goes on.
    void CloseUnattended() { unattendedClose_ = true; }

    // --- console ---
    // The receive window shows what the reader sent and takes no typing (a host shows it read-only and
    // out of the tab order): a command goes through the command line, so a saved console holds only
    // received data.
    // Sends the command line with its line ending (or its hex bytes) and records it in the history;
    // false when sending failed (reported as "Interface error!") or the hex input was no bytes (said so).
    bool OnSendCmd();
    void OnClearReceive();
    void OnPauseDisplay();
    void OnLogProcessingTime();
    // "Timestamps": turns the wall-clock stamps of the receive text and the hex view on or off.
    void OnWallClockStamps();
    // "Save console as...": asks for a file and writes the receive text (hexView false) or the hex
    // view's rows into it, replacing it whole. A failed write is reported with the path and the
    // system's reason; nothing is written when the dialog is cancelled.
    void OnSaveConsole(bool hexView);
    // The View menu's choices (timestamps, hex view, scrollback): loaded from the profile at start-up,
    // saved by the close procedure when changed.
    bool HexViewShown() const { return view_.hexView; }
    void SetHexViewShown(bool on) { view_.hexView = on; }
    // The scrollback in lines (0: the receive text's character limit), at most kMaxScrollbackLines.
    void OnScrollback(size_t lines);
    // Find shows a match (true) or was closed (false): while it shows one, trimming the receive text
    // never removes the line shown (ConsoleLog::SetTrimHold); closed, the scrollback applies again and
    // the view follows the newest line.
    void OnFindHold(bool holding);
    // The console's text size in points (0: the console font's own), loaded from the profile at
    // start-up; a change is saved by the close procedure.
    int ConsoleFontSize() const { return consoleFontSize_; }
    void SetConsoleFontSize(int points) { consoleFontSize_ = points; }
    // "Log traffic to file...": while no traffic log runs, asks for a file and starts one (a file that
    // cannot be opened is reported); while one runs, ends it. A log that stops itself (a failed write)
    // is reported through a posted error box.
    void OnTrafficLog();
    // Shows what the receive thread produced (posted after each line end).
    void OnReceiveUpdate();

    // --- port list ---
    // The list is refilled from the system's ports and the recent network ports, and shows the port in
    // use (ShowPortInUse): opening and leaving the list changes nothing.
    void OnDropDownComPort();
    // The link lost or reopened its port (on the dialog thread): the list shows it gone or back, and the
    // console has a marker line at each loss and return.
    void OnLinkStateChanged();
    // The user picked entry index of the list.
    void OnSelChangeComPort(int index);
    void OnConfigComPort();
    // "Disconnect" stops the receive thread and closes the port in use, which stays the port in use;
    // "Connect" opens it again. Connected while the port is open or being reopened.
    void OnConnect();
    void OnDisconnect();
    bool Connected() const { return link_.IsOpen() || link_.ReceiveThreadRunning(); }
    // The DTR and RTS lines of the open port, set at once (a port that refuses says why); they are line
    // settings, so the profile keeps them with the port's other settings.
    void OnModemLine(bool dtr, bool on);
    bool ModemLineOn(bool dtr) const;
    // "Break": holds the open port's line in its break state for kBreakMs (a reader's UART that resets
    // or resynchronises on a break), marked in the console; a port that cannot says why.
    void OnSendBreak();
    // "Network port...": the user entered text (rfc2217://HOST:PORT or socket://HOST:PORT); see
    // ostrel::OnNetworkPort.
    void OnNetworkPort(const std::string& text);

    // --- panel rules ---
    // A numeric field was left: pulls the controls, corrects the field, shows the correction's
    // message (if any) in the application box, and pushes the corrected text.
    void ValidateField(CheckedField field);
    void ValidateSwitchOffTime();
    void ValidateReadingTime();
    void ValidateCarrierIdOffset();
    void ValidateCarrierIdLength();
    void OnClickedSemi();
    void OnClickedBluetooth();
    void OnClickedFormatHex();
    void OnClickedFormatIso11784();
    void OnClickedFormatIsoBde();

    // --- reader operations ---
    void OnProgramDataOnTag();
    void OnSetupReader();
    void OnCheckCalValue();
    void OnNewCalValue();
    void OnKillFocusCurrentTemperature();
    void OnKillFocusNewTemperature();
    void OnKillFocusCalibrationPage();
    void OnReadDb();
    void OnSaveDb();
    // Asks first (DeleteDatabaseQuestion, with the records a "read db" listed); erases only on Yes.
    void OnDeleteDb();
    bool Busy() const { return operations_.Busy(); }

    // Called with true when the receive window's text should be shown anew, false when only the
    // one-line fields (byte protocols, processing time) changed. The view shows just these, so a
    // reply arriving never overwrites a panel field the user is typing in.
    void SetConsoleView(std::function<void(bool receiveWindow)> view) { consoleView_ = std::move(view); }
    // The same for the receive update alone (lines arriving), which a view may gather and show at its
    // display's pace; without it the receive update goes to the console view as well. What the user's
    // own actions change always goes to the console view, to be shown at once.
    void SetReceiveUpdateView(std::function<void(bool receiveWindow)> view) {
        receiveUpdateView_ = std::move(view);
    }
    // The view's way to give the command line the keyboard. Every action of the user ends there (a
    // button, a dialog or box it showed, a pick in the port list, a reader operation): what the user
    // types next lands in the command line, and Return sends what the command line shows, never the
    // command it held before. The views call FocusCommandLine after actions of their own (About, the
    // update dialog, a menu entry).
    void SetCommandLineFocus(std::function<void()> focus) { focusCommandLine_ = std::move(focus); }
    void FocusCommandLine() const {
        if (focusCommandLine_) {
            focusCommandLine_();
        }
    }
    // A receive update view calls this as it starts a repaint, before it reads the console: lines that
    // arrive from then on post the next receive update.
    void ReceiveUpdateTaken() { updatePosted_ = false; }

    PanelState panel;
    std::string commandText;
    // How "Send Cmd" ends the command line (CR by default), or whether it holds hex bytes to send as they
    // are (CommandBytes).
    LineEnding lineEnding = LineEnding::Cr;
    bool hexInput = false;
    std::string windowTitle = "Ostrel Terminal";

    SerialLink& Link() { return link_; }
    // The console's texts, pause and time-logging switch; it follows the link's lines.
    ConsoleLog& Console() { return console_; }
    // The session's bytes in both directions, for the console's hex view.
    SessionHexLog& HexLog() { return hexLog_; }
    // Both directions of the link's traffic into a file, while the user has one running.
    TrafficLog& Traffic() { return traffic_; }
    ListControl& Ports() { return ports_; }
    // The command line's history: loaded from the profile at start-up, saved by the close procedure.
    CommandHistory& History() { return history_; }
    AppProfile& Profile() { return profile_; }
    ReaderOperations& Operations() { return operations_; }
    // What the window is doing (a reader operation, the update dialog, a close waiting for it): the
    // views ask it before they act.
    WindowActivity& Activity() { return activity_; }
    const std::string& StartDirectory() const { return startDirectory_; }
    // The settings file in use: in the start directory, or in the per-user folder where the start
    // directory is not the user's to write (SettingsFileFor).
    const std::string& SettingsPath() const { return settingsPath_; }
    bool Closed() const { return closed_; }
    // The system's reason of the last failed open of a port, empty once a port opened (status bar).
    const std::string& LastOpenFailure() const { return lastOpenFailure_; }
    // While the port in use is the one start-up took because the remembered port was not there:
    // "COM9, remembered, is not present: COM1 opened instead" (status bar); else empty.
    std::string PortNote() const;

  private:
    // Gives the command line the keyboard as the action it is made in returns, whichever way it returns.
    class FocusOnReturn {
      public:
        explicit FocusOnReturn(const COstrelTerminalDlg& dlg) : dlg_(dlg) {}
        FocusOnReturn(const FocusOnReturn&) = delete;
        FocusOnReturn& operator=(const FocusOnReturn&) = delete;
        ~FocusOnReturn() { dlg_.FocusCommandLine(); }

      private:
        const COstrelTerminalDlg& dlg_;
    };

    // Keeps what an open by the user or at start-up ended with, for LastOpenFailure.
    void NoteOpen(const Status& opened);
    // Shows how a reader operation ended (ShowOperationOutcome).
    void ShowOutcome(const OperationResult& outcome, const OutcomeTitles& titles);
    void ChooseStartupPort();
    void RefillPortList();
    void LoadRememberedSettings();
    // Writes the panel into the settings file (ostrel_terminal_settings.cpp). False when it could not be
    // written and the user keeps the window open; true when written, or when the user closes without it.
    bool SaveSettingsAtClose();
    void ShowConsole(bool receiveWindow);

    DialogHost& host_;
    AppProfile& profile_;
    SerialLink link_;
    ConsoleLog console_;
    SessionHexLog hexLog_;
    TrafficLog traffic_;
    ListControl ports_;
    CommandHistory history_;
    std::vector<std::string> storedHistory_; // as the profile held it, to save only a change
    ViewChoices view_;
    ViewChoices storedView_; // as the profile held it, to save only a change
    int consoleFontSize_ = 0;
    int storedFontSize_ = 0; // as the profile held it, to save only a change
    ReaderOperations operations_;
    WindowActivity activity_;
    std::string startDirectory_;
    std::string settingsPath_;
    std::optional<std::string> startupPort_;
    std::string lastOpenFailure_;
    std::string replacedPortNote_; // PortNote while the port in use is replacingPort_
    std::string replacingPort_;
    std::function<void(bool)> consoleView_;
    std::function<void(bool)> receiveUpdateView_;
    std::function<void()> focusCommandLine_;
    // Coalesces the receive thread's update requests: one posted update at a time is enough.
    std::atomic<bool> updatePosted_{false};
    bool closed_ = false;
    bool unattendedClose_ = false;
    bool markedOpen_ = true;   // the link's state the console's last marker told (open at first)
    bool listingRead_ = false; // the last "read db" succeeded: its records are in the receive text
};

} // namespace ostrel
