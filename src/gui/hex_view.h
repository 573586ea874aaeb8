// The console's hex view: a read-only pane that shows the session's bytes (SessionHexLog) one row per
// command or line, each followed by its characters (a dot for a byte that is no printable character), adding
// only the rows that are new and dropping those the log let go, so that a flood of lines costs the window
// what the new rows cost. It follows the newest row while scrolled to the end; scrolled back, it stays where
// the user is reading.
#pragma once

#include "app/session_hex_log.h"
#include "gui/console_pane.h"

#include <cstdint>
#include <string>

namespace ostrel {

// A log row as the pane shows it: "RX 4F 4B 0D 0A  |OK..|".
QString HexRowText(const std::string& row);

class HexView : public ConsolePane {
    Q_OBJECT
  public:
    explicit HexView(QWidget* parent);

    // Brings the pane up to the log's rows.
    void Refresh(const SessionHexLog& log);

  private:
    // Shows every row the log keeps, from scratch.
    void Rebuild(const SessionHexLog& log);

    uint64_t shownFirst_ = 0; // the number of the pane's first row
    uint64_t shownNext_ = 0;  // one past the number of its last row
};

} // namespace ostrel
