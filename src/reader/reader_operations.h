// The reader operations behind the panel's buttons: setup, tag programming, temperature calibration
// and the tag database. Each runs on the dialog thread, blocks while it waits for the reader, shows its
// own messages through the host and returns true exactly when its success message was shown (or, for
// operations without one, when it completed). The window and `ostrel` call the same functions.
#pragma once

#include "panel/panel_state.h"
#include "platform/host.h"
#include "reader/command_exchange.h"
#include "reader/operation_console.h"
#include "reader/reply_waits.h"
#include "serial/serial_link.h"

#include <functional>
#include <string>

namespace ostrel {

class ReaderOperations {
  public:
    // The operations talk to the reader over link and show their traffic on console; both must outlive
    // this object. waits: how long each command waits for its reply (the reader's own by default).
    ReaderOperations(SerialLink& link, DialogHost& host, PanelState& panel, OperationConsole& console,
                     const ReplyWaits& waits = {});

    bool SetupReader();                // "setup Ostrel"
    bool ProgramDataOnTag();           // "program data on tag"
    bool CheckCalibrationValue();      // "check cal. value"
    bool ComputeNewCalibrationValue(); // "new cal. value"
    // Focus loss of the calibration fields: normalise what was typed.
    void OnKillFocusCurrentTemperature();
    void OnKillFocusNewTemperature();
    void OnKillFocusCalibrationPage();
    bool ReadDatabase();   // "read db"
    bool DeleteDatabase(); // "delete db"
    bool SaveDatabase();   // "save db": asks the host for a path, writes the spreadsheet

    // True while an operation is running (the window refuses to close meanwhile).
    bool Busy() const { return busy_; }

    // Called with each command line just before it is sent (traffic output of the command line).
    void SetSendCallback(std::function<void(const std::string&)> callback) {
        exchange_.SetSendCallback(std::move(callback));
    }
    // The path of the last spreadsheet saved; the next save dialog starts beside it.
    const std::string& SavePath() const { return savePath_; }

  private:
    class BusyScope;
    void ApplyTrimBits(const std::string& page);
    // "read db" and "delete db": clears the receive text, sends command and waits for its reply.
    bool RunDatabaseCommand(const char* command);

    DialogHost& host_;
    PanelState& panel_;
    OperationConsole& console_;
    CommandExchange exchange_;
    ReplyWaits waits_;
    std::string savePath_;
    bool busy_ = false;
};

} // namespace ostrel
