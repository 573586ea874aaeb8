// The reader operations behind the panel's buttons: setup, tag programming, temperature calibration
// and the tag database. Each runs on the dialog thread, blocks while it waits for the reader, shows its
// own messages through the host and returns true exactly when its success message was shown (or, for
// operations without one, when it completed). The window and `ostrel` call the same functions.
#pragma once

#include <string>

#include "panel/panel_state.h"
#include "platform/host.h"
#include "serial/serial_link.h"

namespace ostrel {

class ReaderOperations {
public:
    ReaderOperations(SerialLink& link, DialogHost& host, PanelState& panel);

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

private:
    SerialLink& link_;
    DialogHost& host_;
    PanelState& panel_;
    bool busy_ = false;
};

} // namespace ostrel
