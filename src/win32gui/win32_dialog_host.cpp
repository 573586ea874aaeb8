/*
 * Implements the dialog host for Win32 dialogs on the dialog's own thread. Post appends work to a
 * mutex-guarded queue and posts kRunPostedMessage to the attached window. HandleMessage, which the
 * dialog's procedure calls first, runs one queued item per such message, and runs the callback for
 * each WM_TIMER id set through SetTimer. Attach and Detach bind and unbind the window; Detach also
 * kills the timers and empties the queue. Refresh pumps the thread's messages while an operation
 * holds it, and ChooseFile turns a FileDialogRequest into the system open or save dialog.
 */
#include "win32gui/win32_dialog_host.h"

#include "platform/known_folders.h"
#include "win32gui/win_text.h"

#include <commdlg.h>
#include <vector>

namespace ostrel {

namespace {

// Messages at most handled by one Refresh: a flood of posted updates cannot hold the operation up.
constexpr int kRefreshMessageLimit = 500;
// Room for a path in the file dialogs (long paths included).
constexpr size_t kPathChars = 32768;

// Where a file dialog opens: the folder the request names, but the user's Documents instead of the
// folder the program started in (its own folder under Program Files, or the per-user settings folder:
// neither is a place for the user's files).
std::wstring DialogFolder(const std::string& requested) {
    // GetCurrentDirectoryW returns the length it copied, or 0 on failure. A failure leaves working
    // empty, and a non-empty request is then used as it is.
    const std::wstring folder = Wide(requested);
    std::wstring working(kPathChars, L'\0');
    working.resize(GetCurrentDirectoryW(static_cast<DWORD>(working.size()), working.data()));
    const auto trimmed = [](std::wstring path) {
        while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) {
            path.pop_back();
        }
        return path;
    };
    if (!folder.empty() &&
        (working.empty() || lstrcmpiW(trimmed(folder).c_str(), trimmed(working).c_str()) != 0)) {
        return folder;
    }
    // An empty request also lands here. Without a Documents folder the request is returned as it
    // is, and an empty result leaves the dialog's own choice.
    const auto documents = UserDocumentsFolder();
    return documents ? Wide(*documents) : folder;
}

bool IsInput(UINT message) {
    // Keyboard, client-area mouse and non-client mouse messages: the ones Refresh discards.
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

UINT BoxStyle(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::Error:
        return MB_OK | MB_ICONSTOP;
    case MsgIcon::Exclamation:
        return MB_OK | MB_ICONEXCLAMATION;
    case MsgIcon::Information:
        return MB_OK | MB_ICONINFORMATION;
    case MsgIcon::Question:
        // Every question asks before something that cannot be undone ("delete db", stopping a running
        // update): Enter keeps things as they are.
        return MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    case MsgIcon::None:
        break;
    }
    return MB_OK;
}

// The patterns of one filter entry: the text between its brackets, blanks turned into semicolons; "*"
// alone means every file.
std::string PatternsOf(const std::string& entry) {
    // The last bracket pair is used. "Images (*.png *.jpg)" gives "*.png;*.jpg", and "All Files
    // (*)" gives "*.*". An entry with no brackets, or with nothing between them, also gives "*.*".
    const size_t open = entry.rfind('(');
    const size_t close = entry.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return "*.*";
    }
    std::string patterns;
    std::string current;
    const auto flush = [&] {
        if (current.empty()) {
            return;
        }
        if (!patterns.empty()) {
            patterns += ';';
        }
        patterns += current == "*" ? "*.*" : current;
        current.clear();
    };
    for (size_t i = open + 1; i < close; ++i) {
        if (entry[i] == ' ') {
            flush();
        } else {
            current += entry[i];
        }
    }
    flush();
    return patterns.empty() ? "*.*" : patterns;
}

} // namespace

std::wstring FileDialogFilter(const std::string& filter) {
    std::wstring pairs;
    size_t from = 0;
    // The <= lets an entry that ends the string be read, and from = end + 2 steps past the ;; and
    // ends the loop after the last entry. Empty entries, as from a trailing ;; or an empty filter,
    // are skipped, so an empty filter gives an empty string.
    while (from <= filter.size()) {
        size_t end = filter.find(";;", from);
        if (end == std::string::npos) {
            end = filter.size();
        }
        const std::string entry = filter.substr(from, end - from);
        if (!entry.empty()) {
            pairs += Wide(entry);
            pairs.push_back(L'\0');
            pairs += Wide(PatternsOf(entry));
            pairs.push_back(L'\0');
        }
        from = end + 2;
    }
    return pairs;
}

std::wstring FilterExtension(const std::string& filter) {
    const std::string first = filter.substr(0, filter.find(";;"));
    const std::string patterns = PatternsOf(first);
    const std::string pattern = patterns.substr(0, patterns.find(';'));
    // Only the first pattern of the first entry counts, and it must be *. followed by text with no
    // other star. *.hex gives hex and *.tar.gz gives tar.gz, while *.*, * and *. give nothing.
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0 || pattern.find('*', 2) != std::string::npos) {
        return {};
    }
    return Wide(pattern.substr(2));
}

Win32DialogHost::Win32DialogHost() = default;

Win32DialogHost::~Win32DialogHost() {
    Detach();
}

void Win32DialogHost::Attach(HWND window) {
    window_ = window;
    // queue_->window is set under the lock because Post reads it from other threads.
    const std::lock_guard lock(queue_->mutex);
    queue_->window = window;
}

void Win32DialogHost::Detach() {
    // Timers go first, while window_ still names the window they were set on. After this, Post
    // drops new work, and a kRunPostedMessage already posted finds an empty queue.
    KillAllTimers();
    window_ = nullptr;
    const std::lock_guard lock(queue_->mutex);
    queue_->window = nullptr;
    queue_->work.clear();
}

int Win32DialogHost::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) {
    // GetLastActivePopup puts the box over whatever popup the dialog has open, such as another
    // box.
    HWND owner = window_ != nullptr ? GetLastActivePopup(window_) : nullptr;
    const int answer =
        MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(), BoxStyle(icon) | MB_SETFOREGROUND);
    if (icon == MsgIcon::Question) {
        return answer == IDYES ? kIdYes : kIdNo;
    }
    return kIdOk;
}

void Win32DialogHost::Refresh() {
    MSG msg;
    for (int handled = 0; handled < kRefreshMessageLimit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
         ++handled) {
        // WM_QUIT is posted again so that the thread's own message loop still sees it, and pumping
        // stops here.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (IsInput(msg.message)) {
            continue;
        }
        // Every window of the thread is pumped, so the dialog's posted work and timers run through
        // its procedure and HandleMessage.
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Win32DialogHost::Post(std::function<void()> fn) {
    // The check and the push share the lock, so Detach cannot clear the window between them. Work
    // posted with no window is dropped.
    const std::lock_guard lock(queue_->mutex);
    if (queue_->window == nullptr) {
        return;
    }
    queue_->work.push_back(std::move(fn));
    PostMessageW(queue_->window, kRunPostedMessage, 0, 0);
}

void Win32DialogHost::SetTimer(int id, int intervalMs, std::function<void()> fn) {
    if (window_ == nullptr) {
        return;
    }
    // An id already in use gets the new callback, and ::SetTimer with the same id restarts the
    // system timer with the new interval.
    timers_[static_cast<UINT_PTR>(id)] = std::move(fn);
    ::SetTimer(window_, static_cast<UINT_PTR>(id), static_cast<UINT>(intervalMs), nullptr);
}

void Win32DialogHost::KillTimer(int id) {
    if (window_ != nullptr) {
        ::KillTimer(window_, static_cast<UINT_PTR>(id));
    }
    timers_.erase(static_cast<UINT_PTR>(id));
}

void Win32DialogHost::KillAllTimers() {
    for (const auto& entry : timers_) {
        if (window_ != nullptr) {
            ::KillTimer(window_, entry.first);
        }
    }
    timers_.clear();
}

bool Win32DialogHost::HandleMessage(UINT message, WPARAM wParam, LPARAM) {
    if (message == kRunPostedMessage) {
        std::function<void()> fn;
        {
            const std::lock_guard lock(queue_->mutex);
            if (queue_->work.empty()) {
                return true;
            }
            // One item runs per message, outside the lock, so it may Post again without
            // deadlocking on the mutex.
            fn = std::move(queue_->work.front());
            queue_->work.pop_front();
        }
        fn();
        return true;
    }
    if (message == WM_TIMER) {
        auto it = timers_.find(wParam);
        // Ids not set through SetTimer, such as timers a dialog sets with ::SetTimer itself, are
        // left to the dialog.
        if (it == timers_.end()) {
            return false;
        }
        // A copy: the call may kill or replace its own timer.
        const std::function<void()> fn = it->second;
        fn();
        return true;
    }
    return false;
}

std::optional<std::string> Win32DialogHost::ChooseFile(const FileDialogRequest& request) {
    std::vector<wchar_t> path(kPathChars, L'\0');
    const std::wstring proposed = Wide(request.fileName);
    // The proposed name is cut short to leave room for the terminating NUL.
    proposed.copy(path.data(), std::min(proposed.size(), kPathChars - 1));
    const std::wstring filter = FileDialogFilter(request.filter);
    const std::wstring title = Wide(request.title);
    const std::wstring directory = DialogFolder(request.startDirectory);
    const std::wstring extension = FilterExtension(request.filter);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = window_ != nullptr ? GetLastActivePopup(window_) : nullptr;
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrInitialDir = directory.empty() ? nullptr : directory.c_str();
    // A name typed without an extension gets the filter's, so that the question and the file agree.
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // The working directory stays: "Ostrel Terminal.ini" is read and written where the program started.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
    BOOL chosen = FALSE;
    if (request.save) {
        // A file that is to be appended to is not replaced, so no overwrite question is asked.
        if (!request.appends) {
            ofn.Flags |= OFN_OVERWRITEPROMPT;
        }
        chosen = GetSaveFileNameW(&ofn);
    } else {
        ofn.Flags |= OFN_FILEMUSTEXIST;
        chosen = GetOpenFileNameW(&ofn);
    }
    // Cancel, or an empty name, gives nothing; a chosen path comes back as UTF-8.
    if (!chosen || path[0] == L'\0') {
        return std::nullopt;
    }
    return Narrow(path.data());
}

} // namespace ostrel
