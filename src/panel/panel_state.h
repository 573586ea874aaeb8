// The reader settings panel as data: every control's text, checked, enabled and visible state. These
// members are the live copy of the reader settings; the views show them through data exchange.
#pragma once

#include "panel/control.h"

namespace ostrel {

struct PanelState {
    // "data" group
    Control enableData; // check box
    Control data;       // tag data field, at most 16 characters
    Control type4305;   // radio group of data_transponder_type
    Control type4115;
    Control typeHitagS{{}, false, true, false}; // hidden, never shown

    // "transponder type" group (mask bits)
    Control isoFdx;                         // 0x0001 "ISO 11784/85"
    Control isoHdx{{}, false, true, false}; // 0x0002 "ISO-hdx", hidden, never shown
    Control ask64;                          // 0x0008 "ASK 64 bit"
    Control isoBde;                         // 0x0400 "ISO-BDE"

    Control ton{"00"}; // "switch off time" field (x10 s, 1..20)
    Control tor{"00"}; // "reading time" field (s, 1..25)
    Control hid;       // "HID keyboard mode"

    // "temperature" group
    Control tempNone, tempEm4115, tempEl9265; // radio group temperature_type
    Control cdb;                              // "check dbb"
    Control celsius, fahrenheit;              // radio group temperature_unit

    // "SEMI mode" group: shown only with the SEMI-mode flag
    Control semiGroup; // visibility of the whole group
    Control semi;      // "SEMI" check box
    Control carrierIdOffset{"00"};
    Control carrierIdLength{"00"};
    Control carrierIdAscii, carrierIdHex; // radio group carrier_id_format

    // "data format" group
    Control formatHex, formatIso11784, formatIsoBde;    // main format
    Control iso11784Dec, iso11784Hex, iso11784Industry; // sub-format of ISO 11784
    Control isoBdeDec, isoBdeHex;                       // sub-format of ISO BDE

    Control vmc;                           // vibration "On/Off"
    Control setTimeDate;                   // time/date "set" (shown only with fulliso)
    Control bluetooth;                     // "bluetooth"
    Control bluetoothHid, bluetoothSerial; // radio group
    Control database;                      // database "On/Off" (shown only with fulliso)
    Control readDb, saveDb, deleteDb;      // buttons (shown only with fulliso)

    // "serial output" group
    Control soutIso, soutCustom; // radio group sout
    Control preCharacters{"000000000000"};
    Control seperator1{"00"};
    Control seperator2{"0000"};
    Control postCharacters{"0000"};

    // calibration area (shown only when the settings file's calibration key allows it)
    Control calibrationArea;    // visibility of the whole area
    Control currentTemperature; // at most 4 characters
    Control newTemperature;     // at most 4 characters
    Control calibrationPage;
    Control fineTrim;
    Control coarseTrim;

    // start-up switches read from the settings file, never written
    bool semiMode = false;
    bool fullIso = false;

    bool operator==(const PanelState&) const = default;
};

} // namespace ostrel
