// ostrel-terminal.exe: the desktop program for the Ostrel reader on Windows.
#include "app/file_version.h"
#include "app/terminal_options.h"
#include "platform/app_profile.h"
#include "win32gui/main_dialog.h"
#include "win32gui/win_text.h"
#include "win32gui/windows_lean.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 2; // a command-line argument that cannot be used, as ostrel exits

std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        arguments.push_back(ostrel::Narrow(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

void Box(const std::string& text, UINT icon) {
    MessageBoxW(nullptr, ostrel::Wide(text).c_str(), L"Ostrel Terminal", MB_OK | icon);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    const ostrel::TerminalOptions options = ostrel::ParseTerminalOptions(Arguments());
    if (options.error && !options.help && !options.version) {
        MessageBoxW(nullptr, ostrel::Wide(*options.error + "\n\n" + ostrel::TerminalUsage()).c_str(),
                    L"Error", MB_OK | MB_ICONSTOP);
        return kUsageError;
    }
    if (options.screenshot) {
        // The picture is the Linux window's (Qt draws it without a display); here it would need an image
        // encoder the program does not carry.
        MessageBoxW(nullptr, L"--screenshot is taken by the Linux window only.", L"Error",
                    MB_OK | MB_ICONSTOP);
        return kUsageError;
    }
    if (options.help) {
        Box(ostrel::TerminalUsage(), MB_ICONINFORMATION);
        return 0;
    }
    if (options.version) {
        ostrel::CFileVersion version;
        version.Open();
        Box("ostrel-terminal " + version.QueryValue("ProductVersion"), MB_ICONINFORMATION);
        return 0;
    }
    INITCOMMONCONTROLSEX controls{sizeof(controls),
                                  ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    // The shell's handlers (Help's guide in the browser) expect COM on the window's thread. Without it
    // the guide may fail to open, which its box then says; the window works all the same.
    static_cast<void>(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));

    ostrel::AppProfile profile;
    ostrel::MainDialog window(profile);
    if (options.log) {
        // Before the port opens, so that the log has the traffic from the first byte.
        if (const auto started = window.Dialog().Traffic().Start(*options.log); !started) {
            MessageBoxW(nullptr, ostrel::Wide("Cannot log the traffic:\n" + started.error().text).c_str(),
                        L"Error", MB_OK | MB_ICONSTOP);
            return kUsageError;
        }
    }
    if (!window.Create(options.port, options.send)) {
        Box("The window could not be created.", MB_ICONSTOP);
        return 1;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (window.PreTranslate(msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
