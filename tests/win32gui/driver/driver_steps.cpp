/*
 * Interprets the window driver's one-line steps against another process's windows. Run reads the
 * first word and dispatches: wait steps find a top-level window and address it in window_, which
 * the later steps need, and a number after the step word names a control of that window. Waiting
 * steps poll every kPollMs until timeoutMs_ runs out, using enumeration callbacks that fill small
 * search structs. Messages cross processes with SendMessageTimeoutW where a reply is needed, and
 * are posted where a dialog they open could block the driver.
 */
#include "driver_steps.h"

#include "win32gui/resource.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace driver {

namespace {

constexpr int kPollMs = 100;            // how often a wait looks again (the window runs in another process)
constexpr int kFileNameEdit = 0x480;    // edt1: the file name of a file dialog
constexpr int kFileNameCombo = 0x47C;   // cmb13: the file name box of an explorer-style file dialog
constexpr int kMessageBoxText = 0xFFFF; // the text of a message box

// The first call measures and the second converts; empty text gives n = 0 and an empty string.
std::wstring Wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr,
                        nullptr);
    return narrow;
}

// A window's text, read across processes (WM_GETTEXT is carried over by the system).
std::string TextOf(HWND window) {
    if (window == nullptr) {
        return {};
    }
    DWORD_PTR length = 0;
    // A hung window (5 s) or a failed message gives empty text.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return {};
    }
    // One extra character for the terminating null that WM_GETTEXT writes; got excludes it, so the
    // resize trims to the real text.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &got);
    text.resize(got);
    return Narrow(text);
}

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK FindTitled(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    // Only visible top-level windows are checked, and the title is matched as a substring; the
    // first match in enumeration order wins and stops the enumeration.
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    if (std::wstring(title).find(search->title) != std::wstring::npos) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct IdSearch {
    int id;
    HWND found = nullptr;
};

BOOL CALLBACK FindHolding(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<IdSearch*>(data);
    // GetDlgItem looks only at direct children, so a window matches only when the control is its
    // own child.
    if (IsWindowVisible(window) && GetDlgItem(window, search->id) != nullptr) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindTitledWindow(const std::string& title) {
    Search search{Wide(title)};
    EnumWindows(FindTitled, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct BoxSearch {
    std::string text;
    HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<BoxSearch*>(data);
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    // Only visible windows of the standard dialog class count; the message text is read across
    // processes.
    if (!IsWindowVisible(window) || std::wstring(name) != L"#32770") {
        return TRUE;
    }
    HWND text = GetDlgItem(window, kMessageBoxText);
    if (text != nullptr && TextOf(text).find(search->text) != std::string::npos) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK FindFileDialog(HWND window, LPARAM data) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    // The handle is written into the HWND that the LPARAM points to, which stays null when no
    // dialog is found.
    if (IsWindowVisible(window) && std::wstring(name) == L"#32770" &&
        (GetDlgItem(window, kFileNameEdit) != nullptr || GetDlgItem(window, kFileNameCombo) != nullptr)) {
        *reinterpret_cast<HWND*>(data) = window;
        return FALSE;
    }
    return TRUE;
}

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

HWND Session::Control(int id) const {
    // Id 0 addresses the window itself.
    return id == 0 ? window_ : GetDlgItem(window_, id);
}

// The order of the checks matters: steps before the window_ check work with no addressed window,
// steps after it need a live one, and steps after the id is read take a control id.
bool Session::Run(const std::string& line, std::string& result) {
    std::istringstream in(line);
    std::string step;
    in >> step;
    // Skips the spaces after the last token read and returns the rest of the line, which may be
    // empty.
    const auto rest = [&in] {
        std::string text;
        std::getline(in >> std::ws, text);
        return text;
    };
    if (step == "timeout") {
        // 30 stays when no number follows; "timeout 5" makes 5000 ms.
        int seconds = 30;
        in >> seconds;
        timeoutMs_ = static_cast<DWORD>(seconds) * 1000;
        return true;
    }
    if (step == "wait") {
        return Wait(rest(), result);
    }
    if (step == "waitid" || step == "goneid") {
        int id = 0;
        in >> id;
        const DWORD start = GetTickCount();
        // The unsigned subtraction stays right when the tick count wraps around.
        while (GetTickCount() - start < timeoutMs_) {
            IdSearch search{id};
            EnumWindows(FindHolding, reinterpret_cast<LPARAM>(&search));
            if (step == "waitid" && search.found != nullptr) {
                // waitid addresses the window that holds the control, and returns its title.
                window_ = search.found;
                result = TextOf(window_);
                return true;
            }
            if (step == "goneid" && search.found == nullptr) {
                return true;
            }
            Pause(kPollMs);
        }
        result = step == "waitid" ? "no window holds control " + std::to_string(id) : "still shown";
        return false;
    }
    if (step == "gone") {
        return Gone(rest(), result);
    }
    if (step == "box") {
        std::string words = rest();
        // The last space splits the words, so "box Save changes? 6" waits for "Save changes?" and
        // presses button 6.
        const size_t last = words.find_last_of(' ');
        if (last == std::string::npos) {
            result = "box needs a text and a button";
            return false;
        }
        return Box(words.substr(0, last), std::stoi(words.substr(last + 1)), result);
    }
    if (step == "boxcaption") {
        const std::string caption = rest();
        // Compares against the caption of the last box a box step found; it stays as it was until
        // one is found.
        result = lastBoxCaption_;
        return lastBoxCaption_ == caption;
    }
    if (step == "file") {
        return File(rest(), result);
    }
    if (step == "shot") {
        const std::string path = rest();
        if (!WriteScreenBmp(path)) {
            result = "cannot write " + path;
            return false;
        }
        return true;
    }
    if (step == "settle") {
        int ms = 0;
        in >> ms;
        Pause(ms);
        return true;
    }
    if (window_ == nullptr || !IsWindow(window_)) {
        result = "no window (a wait step first)";
        return false;
    }
    if (step == "close") {
        PostMessageW(window_, WM_CLOSE, 0, 0);
        return true;
    }
    if (step == "onscreen") {
        return OnScreen(result);
    }
    if (step == "contrast") {
        double minimum = 4.5;
        in >> minimum;
        return Contrast(minimum, result);
    }
    if (step == "type" || step == "focuskey") {
        return TypeAtFocus(step, rest(), result);
    }
    int id = 0;
    in >> id;
    if (step == "menu") {
        // Notification code 0 is what a menu command carries; posting it keeps a dialog the
        // command opens from blocking the driver.
        PostMessageW(window_, WM_COMMAND, MAKEWPARAM(id, 0), 0);
        return true;
    }
    HWND control = Control(id);
    if (control == nullptr) {
        result = "no control " + std::to_string(id);
        return false;
    }
    if (step == "set") {
        const std::wstring text = Wide(rest());
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                            5000, &ignored);
        return true;
    }
    if (step == "click") {
        PostMessageW(control, BM_CLICK, 0, 0);
        return true;
    }
    if (step == "select") {
        std::string which;
        in >> which;
        DWORD_PTR count = 0;
        SendMessageTimeoutW(control, CB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
        // "last" picks count - 1 (index 4 of 5 items); any other word goes through atoi.
        const int index = which == "last" ? static_cast<int>(count) - 1 : std::atoi(which.c_str());
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0, SMTO_ABORTIFHUNG, 5000,
                            &ignored);
        // CB_SETCURSEL does not notify the parent, so the driver posts the notification the parent
        // would get from a user's choice.
        PostMessageW(window_, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(control));
        return true;
    }
    if (step == "expect") {
        return Expect(id, rest(), result);
    }
    if (step == "progress") {
        int wanted = 0;
        in >> wanted;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < timeoutMs_) {
            DWORD_PTR position = 0;
            SendMessageTimeoutW(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position);
            result = std::to_string(position) + " %";
            if (static_cast<int>(position) >= wanted) {
                return true;
            }
            Pause(kPollMs);
        }
        return false;
    }
    if (step == "absent") {
        const std::string text = rest();
        result = TextOf(control);
        // Succeeds at once if the text is missing; there is no waiting.
        return result.find(text) == std::string::npos;
    }
    if (step == "status") {
        return Expect(IDC_STATUS_BAR, rest(), result);
    }
    if (step == "rect") {
        RECT area{};
        GetWindowRect(control, &area);
        // Screen coordinates as "left top width height".
        result = std::to_string(area.left) + " " + std::to_string(area.top) + " " +
                 std::to_string(area.right - area.left) + " " + std::to_string(area.bottom - area.top);
        return true;
    }
    if (step == "text") {
        result = TextOf(control);
        return true;
    }
    if (step == "key") {
        int key = 0;
        in >> key;
        PostMessageW(control, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
        // The key-up lParam sets the previous-state and transition bits with a repeat count of 1.
        PostMessageW(control, WM_KEYUP, static_cast<WPARAM>(key), static_cast<LPARAM>(0xC0000001));
        return true;
    }
    if (step == "focus") {
        // The window may not be active yet: the focus shows once the window manager has activated it.
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < timeoutMs_) {
            GUITHREADINFO info{};
            info.cbSize = sizeof(info);
            GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info);
            // The report names the control id that has the focus, or 0 when no window has it.
            result = "focus on " + std::to_string(info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0);
            if (info.hwndFocus == control) {
                return true;
            }
            Pause(kPollMs);
        }
        return false;
    }
    if (step == "reach") {
        return Reach(control, result);
    }
    if (step == "shown" || step == "enabled") {
        int want = 1;
        in >> want;
        const bool is =
            step == "shown" ? IsWindowVisible(control) != FALSE : IsWindowEnabled(control) != FALSE;
        result = is ? "yes" : "no";
        // want defaults to 1, so "shown 0" passes only when the control is hidden.
        return is == (want != 0);
    }
    result = "unknown step";
    return false;
}

// Keys go where the window's thread has its focus, as the keyboard's do: typed characters as WM_CHAR,
// a key as WM_KEYDOWN and WM_KEYUP (the dialog manager of the window's message loop acts on Return and
// Escape), an access letter as WM_SYSCHAR with the Alt bit. Posted, so that a dialog a key opens does
// not hold up the driver.
bool Session::TypeAtFocus(const std::string& step, const std::string& text, std::string& result) {
    // The keys are for the window the steps address: a dialog just shown may not have taken the focus
    // yet (the window manager is slow under load), and a person waits for it too.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    HWND focus = nullptr;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs_) {
        GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info);
        // The focus counts only when it is inside window_ itself, checked through its root
        // ancestor.
        if (info.hwndFocus != nullptr && GetAncestor(info.hwndFocus, GA_ROOT) == window_) {
            focus = info.hwndFocus;
            break;
        }
        Pause(kPollMs);
    }
    if (focus == nullptr) {
        // Says where the focus is instead: the control id and the title of its root window.
        result = "the focus is not in the window \"" + TextOf(window_) + "\" but on control " +
                 std::to_string(info.hwndFocus != nullptr ? GetDlgCtrlID(info.hwndFocus) : 0) + " of \"" +
                 TextOf(info.hwndFocus != nullptr ? GetAncestor(info.hwndFocus, GA_ROOT) : nullptr) + "\"";
        return false;
    }
    result = "at " + std::to_string(GetDlgCtrlID(focus));
    if (step == "type") {
        for (const wchar_t c : Wide(text)) {
            // Each UTF-16 unit is posted on its own, so a character outside the basic plane goes
            // as two surrogate WM_CHARs.
            PostMessageW(focus, WM_CHAR, c, 1);
        }
        return true;
    }
    // focuskey VK [alt]
    std::istringstream in(text);
    int key = 0;
    std::string alt;
    in >> key >> alt;
    if (alt == "alt") {
        constexpr LPARAM kAltDown = LPARAM(1) << 29;
        // A letter's virtual-key code is its uppercase ASCII value, so tolower turns 70 into 'f'.
        // Bit 29 of lParam marks Alt as held.
        PostMessageW(focus, WM_SYSCHAR, static_cast<WPARAM>(std::tolower(key)), kAltDown | 1);
        return true;
    }
    PostMessageW(focus, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
    PostMessageW(focus, WM_KEYUP, static_cast<WPARAM>(key), static_cast<LPARAM>(0xC0000001));
    return true;
}

bool Session::Wait(const std::string& title, std::string& result) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs_) {
        if (HWND found = FindTitledWindow(title)) {
            // Addresses the first visible window whose title holds the text.
            window_ = found;
            return true;
        }
        Pause(kPollMs);
    }
    result = "no window titled \"" + title + "\"";
    return false;
}

bool Session::Gone(const std::string& title, std::string& result) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs_) {
        if (FindTitledWindow(title) == nullptr) {
            return true;
        }
        Pause(kPollMs);
    }
    result = "still shown";
    return false;
}

bool Session::Expect(int id, const std::string& text, std::string& result) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs_) {
        result = TextOf(Control(id));
        if (result.find(text) != std::string::npos) {
            // On success only the last 200 characters are kept, after "..."; on timeout result
            // holds the last full text read.
            if (result.size() > 200) {
                result = "..." + result.substr(result.size() - 200);
            }
            return true;
        }
        Pause(kPollMs);
    }
    return false;
}

bool Session::Box(const std::string& text, int button, std::string& result) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs_) {
        BoxSearch search{text};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            // Kept for a later boxcaption step.
            lastBoxCaption_ = TextOf(search.found);
            result = "[" + lastBoxCaption_ + "] " + TextOf(GetDlgItem(search.found, kMessageBoxText));
            for (char& c : result) {
                if (c == '\r' || c == '\n') {
                    c = ' ';
                }
            }
            // Button 0 leaves the box shown, for a picture of it.
            if (button != 0) {
                // A WM_COMMAND with the button id, as that button's click sends, closes the box
                // with that answer.
                PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            }
            return true;
        }
        Pause(kPollMs);
    }
    result = "no message box saying \"" + text + "\"";
    return false;
}

bool Session::File(const std::string& path, std::string& result) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs_) {
        HWND dialog = nullptr;
        EnumWindows(FindFileDialog, reinterpret_cast<LPARAM>(&dialog));
        if (dialog != nullptr) {
            // The explorer-style combo is preferred, with the plain edit used when the combo is
            // absent.
            HWND name = GetDlgItem(dialog, kFileNameCombo);
            if (name == nullptr) {
                name = GetDlgItem(dialog, kFileNameEdit);
            }
            const std::wstring text = Wide(path);
            // The text is set synchronously before OK is posted, so the dialog reads the new name
            // when it acts on OK; result gets the dialog's title.
            SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            result = TextOf(dialog);
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return true;
        }
        Pause(kPollMs);
    }
    result = "no file dialog";
    return false;
}

} // namespace driver
