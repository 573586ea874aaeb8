// The reader operations behind the panel's buttons: setup, tag programming, temperature calibration
// and the tag database. Each runs on the dialog thread and blocks while it waits for the reader. None
// shows anything: each returns the message its success is announced with (empty when it has none) or
// the Error that ended it, whose step is the operation, whose subject is the command or file and whose
// cause is the port's or the reader's. The window, `ostrel` and the station call the same functions
// and show the outcome in their own way.
#pragma once

#include "base/result.h"
#include "panel/panel_state.h"
#include "platform/host.h"
#include "reader/command_exchange.h"
#include "reader/operation_console.h"
#include "reader/reply_waits.h"
#include "serial/serial_link.h"

#include <functional>
#include <string>
#include <vector>

namespace ostrel {

// The names of the operations, as an error's step names them.
inline constexpr const char* kStepSetup = "setup";
inline constexpr const char* kStepProgramTag = "program-tag";
inline constexpr const char* kStepCalibrate = "calibrate";
inline constexpr const char* kStepDatabase = "db";
inline constexpr const char* kStepSaveSpreadsheet = "save spreadsheet";

// What an operation announces on success (empty: it has nothing to say), or why it failed.
using OperationResult = Result<std::string>;

// Corrects the panel's checked numeric fields as if each were left in turn (setup goes on with the
// corrections) and returns the message of each correction made, in order. The window shows each as
// its field is corrected instead (COstrelTerminalDlg::ValidateField).
std::vector<std::string> CorrectCheckedFields(PanelState& panel);

class ReaderOperations {
  public:
    // The operations talk to the reader over link and show their traffic on console; both must outlive
    // this object. waits: how long each command waits for its reply (the reader's own by default).
    ReaderOperations(SerialLink& link, DialogHost& host, PanelState& panel, OperationConsole& console,
                     const ReplyWaits& waits = {});

    // "setup Ostrel": the setup table's commands in a row, each echo checked, ending with VSAVE. The
    // checked fields must have been corrected before (CorrectCheckedFields). A reply with the reader's
    // error mark ends as a failure told as a result ("Setup error").
    OperationResult SetupReader();
    // "program data on tag": the tag's result sentence on success; a write the tag did not acknowledge
    // is a failure told as a result with the same sentence.
    OperationResult ProgramDataOnTag();
    OperationResult CheckCalibrationValue();      // "check cal. value"
    OperationResult ComputeNewCalibrationValue(); // "new cal. value"
    // Focus loss of the calibration fields: normalise what was typed.
    void OnKillFocusCurrentTemperature();
    void OnKillFocusNewTemperature();
    Status OnKillFocusCalibrationPage(); // fails when the page is no calibration page
    OperationResult ReadDatabase();      // "read db"
    OperationResult DeleteDatabase();    // "delete db"
    // "save db": asks the host for a path and writes the spreadsheet; a dialog the user cancelled is
    // success with nothing to announce.
    OperationResult SaveDatabase();

    // True while an operation is running (the window refuses to close meanwhile).
    bool Busy() const { return busy_; }

    // Called with each command line just before it is sent (traffic output of the command line).
    void SetSendCallback(std::function<void(const std::string&)> callback) {
        exchange_.SetSendCallback(std::move(callback));
    }
    // Asked before each command is sent: once it returns true, the running operation stops there (a
    // tag programming still gives the reader its transponder types back) and fails with
    // kMsgStoppedBefore and the command it did not send.
    void SetStopRequest(std::function<bool()> stopRequested) {
        exchange_.SetStopRequest(std::move(stopRequested));
    }
    // The path of the last spreadsheet saved; the next save dialog starts beside it.
    const std::string& SavePath() const { return savePath_; }

    // The reader's own line that failed the last operation that failed on a reply (without its line
    // end); empty when no reply failed one.
    const std::string& FailedReply() const { return failedReply_; }

  private:
    class BusyScope;
    void ApplyTrimBits(const std::string& page);
    // "read db" and "delete db": clears the receive text, sends command and waits for its reply.
    OperationResult RunDatabaseCommand(const char* command);

    DialogHost& host_;
    PanelState& panel_;
    OperationConsole& console_;
    CommandExchange exchange_;
    ReplyWaits waits_;
    std::string savePath_;
    std::string failedReply_; // see FailedReply
    bool busy_ = false;
};

} // namespace ostrel
