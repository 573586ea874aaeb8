// Every word the main window shows on its menus and console buttons, with the access letter (after
// "&") and the shortcut keys, in one table that the Qt and the Win32 window both read: the two windows
// say the same thing and take the same keys. Also the choice lists both windows offer.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

enum class WindowLabel {
    MenuFile,
    About,
    UpdateReader,
    LogTraffic,
    StopTrafficLog,
    SaveConsole,
    Exit,
    MenuView,
    Timestamps,
    HexView,
    Find,
    FindNext,
    FindPrevious,
    LargerText,
    SmallerText,
    Scrollback,
    PortList,
    Config,
    Connect,
    Disconnect,
    SendCmd,
    HexInput,
    Break,
    LogProcessingTime,
    NetworkPort,
    MenuHelp,
    TechniciansGuide,
};

// The label with its access letter ("S&maller text").
const char* LabelText(WindowLabel label);
// The shortcut as a menu shows it ("Ctrl+-"), empty when the entry has none.
const char* LabelKeys(WindowLabel label);
// The label without its access letter ("Smaller text"), as a tooltip or a test names it.
std::string PlainLabel(WindowLabel label);

// View > Scrollback: how much the receive window keeps, the receive text's character limit or a number
// of whole lines.
struct ScrollbackChoice {
    const char* label; // with its access letter
    size_t lines;      // 0: the receive text's character limit
};
inline constexpr size_t kScrollbackChoiceCount = 4;
extern const ScrollbackChoice kScrollbackChoices[kScrollbackChoiceCount];

// One press of Larger or Smaller text changes the console's text by this many points.
inline constexpr int kFontStepPoints = 1;

} // namespace ostrel
