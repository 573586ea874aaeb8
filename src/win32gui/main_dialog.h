// The main window's Win32 view and host: the IDD_MAIN dialog resource (console, reader settings panel,
// serial output strip), its menu and keys and a status bar. Every state lives in COstrelTerminalDlg;
// UpdateData copies it to and from the controls through a ControlTable. Reader operations run on the
// dialog thread as on Linux: the window keeps painting and drops input until they end.
#pragma once

#include "app/find_model.h"
#include "app/link_status_tracker.h"
#include "app/ostrel_terminal_dlg.h"
#include "win32gui/control_table.h"
#include "win32gui/win32_dialog_host.h"
#include "win32gui/window_fit.h"
#include "win32gui/windows_lean.h"

#include <commdlg.h>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace ostrel {

class UpdateDialogView;

// While a lost port is being reopened, the status bar counts the seconds with this timer.
inline constexpr UINT_PTR kReconnectTimerId = 0x7001;

class MainDialog : public Win32DialogHost {
  public:
    explicit MainDialog(AppProfile& profile);
    ~MainDialog() override;

    // Creates the window (hidden), runs the dialog's start-up, shows it with the command line focused.
    // startupPort: a port chosen on the command line (empty: the remembered one); send: a command typed
    // and sent once the window is up (--send). False when the window could not be created.
    bool Create(const std::string& startupPort, const std::optional<std::string>& send = std::nullopt);
    // Whether msg is for the window's keys or its dialog navigation (the message loop skips it then).
    bool PreTranslate(MSG& msg);

    COstrelTerminalDlg& Dialog() { return dlg_; }

    // --- DialogHost ---
    int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override;
    void UpdateData(bool saveAndValidate) override;
    bool ConfigurePort(const std::string& portName, ComSettings& settings) override;

  private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CommandEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR self);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInit();
    void OnCommand(int id, int code, HWND control);
    void OnMenu(int id);
    void BindPanel();
    // Runs a reader operation: the window keeps painting but takes no input until it ends.
    void RunOperation(void (COstrelTerminalDlg::*operation)());
    // Leaving a checked field (focus moved elsewhere in the window) runs its check.
    void CheckField(int id);
    void OnClose();
    void OnUpdateReader();
    void OnPortChosen();
    void RefreshStatusBar();
    // The status bar below the dialog's controls, the window grown by its height.
    void CreateStatusBar();

    // --- the console's tools (console_tools.cpp) ---
    // The words of the menu and the console's controls, from the window's label table.
    void ApplyLabels();
    // Connect/Disconnect, the hex input and the line ending; false for any other control.
    bool OnConsoleTool(int id, int code);
    // View > Scrollback; false for any other command.
    bool OnScrollbackCommand(int id);
    // The View menu's checks as the dialog has them, as the menu opens.
    void ShowViewChoices(HMENU popup);
    // Connect or Disconnect, Break only with a port, DTR and RTS as the port in use has them.
    void ShowLinkControls();
    // The command line's line ending and hex input, into the dialog and out to the controls.
    void PullCommandChoices();
    void PushCommandChoices();

    // --- console (console_pane.cpp) ---
    // Shows the byte protocols and processing time, and the receive text when receiveWindow.
    void ShowConsole(bool receiveWindow);
    void ShowReceiveText();
    void ShowHexView(bool on);
    void RefreshHexView();
    void ApplyConsoleFont();
    void ChangeFontSize(int steps);
    void UpdatePauseImage();
    void OpenFind();
    // Selects the next (or previous) match of the find text in the shown pane; false when none.
    bool FindAgain(bool forward);
    void OnFindMessage(const FINDREPLACEW& find);
    HWND ShownPane() const;
    // Recalls an older (up) or newer command into the command line.
    void RecallHistory(bool older);

    AppProfile& profile_;
    COstrelTerminalDlg dlg_;
    ControlTable panel_;
    ControlTable ports_;
    std::map<int, void (COstrelTerminalDlg::*)()> fieldChecks_;
    HWND status_ = nullptr;
    WindowFit fit_;
    HACCEL keys_ = nullptr;
    HFONT consoleFont_ = nullptr;
    HICON pauseIcon_ = nullptr;
    HICON playIcon_ = nullptr;
    HICON eraserIcon_ = nullptr;
    HICON appIcon_ = nullptr;
    HICON appIconSmall_ = nullptr;
    std::wstring shownReceive_; // what the receive window was last given, to tell typing from updates
    bool hexShown_ = false;
    bool validating_ = false;
    UpdateDialogView* updateView_ = nullptr;
    LinkStatusTracker statusTracker_;
    bool reconnectTicking_ = false;
    // Find
    UINT findMessage_ = 0;
    HWND findDialog_ = nullptr;
    FINDREPLACEW find_{};
    wchar_t findText_[256] = {};
    bool matchCase_ = false;
    std::optional<std::pair<DWORD, DWORD>> heldMatch_; // the match Find holds in the receive window
    FindHold findHold_{[this](bool holding) { dlg_.OnFindHold(holding); }};
};

} // namespace ostrel
