// What the main window's status bar keeps between its refreshes, for every window alike: the port's
// description (read once while the port is open), where the last update left the port's reader, and
// since when a lost port is being reopened. A window asks it for the bar's text at each refresh and
// runs its one-second reconnect tick while it says a reconnect is under way; only the drawing is the
// toolkit's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

class SerialLink;

// What the status bar shows now.
struct LinkStatusView {
    std::string text;          // LinkStatusText with the notes kept here
    bool reconnecting = false; // the bar counts seconds: refresh it once a second while this holds
};

class LinkStatusTracker {
  public:
    // Where the last update left the reader of the port in use (forgotten when the port changes).
    void SetReaderInBootloader(bool inBootloader) { readerInBootloader_ = inBootloader; }
    // The bar for link at nowTick (GetTickCount64), with the reason of the window's last failed open and
    // the window's note on the port in use (COstrelTerminalDlg::PortNote).
    LinkStatusView Refresh(const SerialLink& link, const std::string& lastOpenFailure, uint64_t nowTick,
                           const std::string& portNote = {});

  private:
    std::string port_;                   // the port detail_ was read for
    std::string detail_;                 // its description (USB product, virtual reader), read once
    std::optional<uint64_t> lostAtTick_; // when a refresh first saw the port lost
    bool readerInBootloader_ = false;
};

} // namespace ostrel
