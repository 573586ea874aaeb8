// The main window's settings file at close: written before anything is stopped, so that a file that
// cannot be written leaves the window as it was when the user keeps it open.
#include "app/ostrel_terminal_dlg.h"
#include "base/messages.h"
#include "settings/settings_file.h"

namespace ostrel {

bool COstrelTerminalDlg::SaveSettingsAtClose() {
    host_.UpdateData(true);
    const Status saved = SaveSettings(panel, settingsPath_);
    if (saved) {
        return true;
    }
    // Losing every change without a word would surprise the user: the file, the system's reason, and
    // the choice to keep the window (and the changes) until the file can be written.
    const std::string failure =
        std::string(kMsgSettingsNotSaved) + settingsPath_ + ":\n" + saved.error().text;
    if (unattendedClose_) {
        host_.ErrorBox(failure);
        return true;
    }
    return host_.MessageBox(failure + "\n\n" + kMsgCloseWithoutSettings, kTitleSettingsNotSaved,
                            MsgIcon::Question) == kIdYes;
}

} // namespace ostrel
