// What a toolkit-neutral dialog needs from the window system. Three hosts implement it: the Qt views,
// the command-line host and the recording test host. Dialog classes never include a toolkit header.
#pragma once

#include "base/messages.h"
#include "platform/com_settings.h"

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

enum class MsgIcon { None, Error, Exclamation, Information, Question };

// Message box results.
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

struct FileDialogRequest {
    std::string title;
    std::string startDirectory; // where the dialog opens; empty: the working directory
    std::string fileName;       // proposed name
    std::string filter;         // e.g. "Intel HEX (*.hex)"
    bool save = false;          // a save dialog (else open)
    bool appends = false;       // a save dialog for a file that is appended to: no "replace it?" question
};

class DialogHost {
  public:
    virtual ~DialogHost() = default;

    // Shows a message box and returns the button pressed (kIdOk for an OK-only box). A Question box has
    // Yes and No, No its default: every question asks before something that cannot be undone.
    virtual int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) = 0;
    // Data exchange: true pulls the visible controls into the dialog's members, false pushes members
    // (texts, checked, enabled and visible states) to the controls.
    virtual void UpdateData(bool saveAndValidate) = 0;
    // Repaints at once: used by operations that block the dialog thread between exchanges.
    virtual void Refresh() = 0;
    // Runs fn later on the dialog thread (PostMessage). Safe to call from any thread.
    virtual void Post(std::function<void()> fn) = 0;
    // Calls fn every intervalMs on the dialog thread until KillTimer(id).
    virtual void SetTimer(int id, int intervalMs, std::function<void()> fn) = 0;
    virtual void KillTimer(int id) = 0;
    // A file dialog; nullopt when the user cancelled.
    virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;
    // The port settings dialog for portName, starting from settings; true and settings changed when
    // the user confirmed.
    virtual bool ConfigurePort(const std::string& portName, ComSettings& settings) = 0;

    // The plain application message box (OK, exclamation, the application name as caption).
    int AfxMessageBox(const std::string& text) { return MessageBox(text, kAppCaption, MsgIcon::Exclamation); }
    // The error box used for every failure report.
    int ErrorBox(const std::string& text) { return MessageBox(text, kErrorCaption, MsgIcon::Error); }
};

} // namespace ostrel
