// The part of DialogHost every Win32 dialog of the window implements the same way: message boxes,
// repainting while an operation holds the dialog thread, work posted from other threads, timers and
// the file dialogs. A dialog's window procedure passes its messages to HandleMessage first; the dialog
// adds data exchange and the port settings dialog.
#pragma once

#include "platform/host.h"
#include "win32gui/windows_lean.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel {

// The message that runs one piece of posted work on the dialog's thread.
inline constexpr UINT kRunPostedMessage = WM_APP + 1;

// "Intel HEX (*.hex);;All Files (*)" as the file dialog's list of pairs, each ended by a NUL:
// "Intel HEX (*.hex)\0*.hex\0All Files (*)\0*.*\0" (the final NUL is the string's own).
std::wstring FileDialogFilter(const std::string& filter);
// The extension of the filter's first pattern ("hex"); empty when it names none.
std::wstring FilterExtension(const std::string& filter);

class Win32DialogHost : public DialogHost {
  public:
    Win32DialogHost();
    ~Win32DialogHost() override;
    Win32DialogHost(const Win32DialogHost&) = delete;
    Win32DialogHost& operator=(const Win32DialogHost&) = delete;

    // The dialog window whose thread runs posted work and timers and which owns the boxes. Work
    // posted before it is attached, or after Detach, is dropped.
    void Attach(HWND window);
    void Detach();
    HWND Window() const { return window_; }

    // Yes/No for MsgIcon::Question (kIdYes or kIdNo), OK for every other icon (kIdOk); the error box
    // shows the stop icon.
    int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override;
    // Paints and runs posted work and timers now; input that arrives meanwhile is dropped, not
    // replayed as clicks on a window that moved on.
    void Refresh() override;
    void Post(std::function<void()> fn) override;
    void SetTimer(int id, int intervalMs, std::function<void()> fn) override;
    void KillTimer(int id) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

    // Runs posted work and timers; true when message was one of them.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    void KillAllTimers();

  private:
    struct Queue {
        std::mutex mutex;
        HWND window = nullptr;
        std::deque<std::function<void()>> work;
    };
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
    HWND window_ = nullptr;
    std::map<UINT_PTR, std::function<void()>> timers_;
};

} // namespace ostrel
