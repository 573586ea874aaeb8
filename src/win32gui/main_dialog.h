// The main window's Win32 view and host: the IDD_MAIN dialog resource (console, reader settings panel,
// serial output strip), its menu and keys and a status bar. Every state lives in COstrelTerminalDlg;
// UpdateData copies it to and from the controls through a ControlTable. Reader operations run on the
// dialog thread as on Linux: the window keeps painting and drops input until they end.
#pragma once

#include "app/link_status_tracker.h"
#include "app/ostrel_terminal_dlg.h"
#include "win32gui/control_table.h"
#include "win32gui/win32_dialog_host.h"
#include "win32gui/windows_lean.h"

#include <commdlg.h>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ostrel {

class UpdateDialogView;

// While a lost port is being reopened, the status bar counts the seconds with this timer.
inline constexpr UINT_PTR kReconnectTimerId = 0x7001;

class MainDialog : public Win32DialogHost {
  public:
    explicit MainDialog(AppProfile& profile);
    ~MainDialog() override;

    // Creates the window (hidden), runs the dialog's start-up, shows it with the command line focused.
    // startupPort: a port chosen on the command line (empty: the remembered one). False when the
    // window could not be created.
    bool Create(const std::string& startupPort);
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
    HACCEL keys_ = nullptr;
    HFONT consoleFont_ = nullptr;
    HICON pauseIcon_ = nullptr;
    HICON playIcon_ = nullptr;
    HICON eraserIcon_ = nullptr;
    HICON appIcon_ = nullptr;
    HICON appIconSmall_ = nullptr;
    std::wstring shownReceive_; // what the receive window was last given, to tell typing from updates
    bool hexShown_ = false;
    bool busy_ = false;
    bool validating_ = false;
    bool updateShown_ = false;
    bool closeAfterUpdate_ = false;
    UpdateDialogView* updateView_ = nullptr;
    LinkStatusTracker statusTracker_;
    bool reconnectTicking_ = false;
    // Find
    UINT findMessage_ = 0;
    HWND findDialog_ = nullptr;
    FINDREPLACEW find_{};
    wchar_t findText_[256] = {};
    bool matchCase_ = false;
};

} // namespace ostrel
