// Texts of the main window's own notes that are not failures: markers in the console and remarks added
// to a result box.
#pragma once

namespace ostrel {

// After a tag took data shorter than its 16 characters: count + this.
inline constexpr const char* kMsgDataPadded =
    " characters were given: the tag holds them followed by blanks up to 16 characters.";
// Hex input that is no bytes: + the reason.
inline constexpr const char* kMsgHexInputRefused = "Nothing was sent: the hex input is not a row of bytes.\n";
// Console markers at a lost and a reopened connection: + port name.
inline constexpr const char* kMarkConnectionLost = "--- connection lost: ";
inline constexpr const char* kMarkConnectionBack = "--- connection back: ";
inline constexpr const char* kMarkEnd = " ---";
// Console marker after a break on the line: + port name + end.
inline constexpr const char* kMarkBreakSent = "--- break sent: ";
// Why no break was sent: + reason.
inline constexpr const char* kMsgBreakNotSent = "No break was sent on the line:\n";
// Marks in the receive text where a line lost bytes: a received line never holds these two bytes
// (Latin-1 guillemets; a line keeps 0x20-0x7E only), so what the operations read can leave the marks out
// exactly. kMarkOpen + count + kMarkDropped (or kMarkDroppedOne) + kMarkClose before the line's text;
// kMarkOpen + "+" + count + kMarkCut + kMarkClose after it.
inline constexpr char kMarkOpen = '\xAB';
inline constexpr char kMarkClose = '\xBB';
inline constexpr const char* kMarkDropped = " bytes dropped";
inline constexpr const char* kMarkDroppedOne = " byte dropped";
inline constexpr const char* kMarkCut = " characters cut";
// Console marker at start when the settings file is there but cannot be read: + path + ": " + reason + end.
inline constexpr const char* kMarkSettingsUnreadable = "--- settings file not read, the defaults are shown: ";

// The remembered port is not there at start-up and the first port of the list was opened instead:
// remembered + kMsgPortReplaced + opened + kMsgPortReplacedEnd, in the status bar and as a console marker.
inline constexpr const char* kMsgPortReplaced = ", remembered, is not present: ";
inline constexpr const char* kMsgPortReplacedEnd = " opened instead";
inline constexpr const char* kMarkStart = "--- ";

} // namespace ostrel
