// The reader settings panel as data: every control's text, checked, enabled and visible state. These
// members are the live copy of the reader settings; the views show them through data exchange. A radio
// group's selection is one Choice; its buttons' Controls keep only their text, enabled and visible
// states (their checked field is not used).
#pragma once

#include "panel/choice.h"
#include "panel/control.h"

#include <optional>
#include <string_view>

namespace ostrel {

// The radio groups' buttons. Each Choice starts at the button an empty or missing settings key selects.
enum class TagType { Em4305, Em4115, HitagS };       // data_transponder_type
enum class TemperatureType { None, Em4115, El9265 }; // temperature_type
enum class TemperatureUnit { Celsius, Fahrenheit };  // temperature_unit
enum class CarrierIdFormat { Hex, Ascii };           // carrier_id_format
enum class DataFormat { Hex, Iso11784, IsoBde };     // data_format_hex, _iso_11784, _iso_bde
enum class Iso11784Format { Dec, Hex, Industry };    // data_format_iso_11784_dec, _hex, _ind
enum class IsoBdeFormat { Dec, Hex };                // data_format_iso_bde_dec, _hex
enum class BluetoothMode { Hid, Serial };            // bluetooth_hid, bluetooth_serial
enum class SerialOutput { Iso, Custom };             // sout

// The tag type a command line or recipe names: "4305", "4115" or "hitag-s"; nothing for another name.
inline std::optional<TagType> TagTypeNamed(std::string_view name) {
    if (name == "4305") {
        return TagType::Em4305;
    }
    if (name == "4115") {
        return TagType::Em4115;
    }
    if (name == "hitag-s") {
        return TagType::HitagS;
    }
    return std::nullopt;
}

struct PanelState {
    // "data" group
    Control enableData; // check box
    Control data;       // tag data field, at most 16 characters
    Choice<TagType> tagType;
    Control type4305; // its buttons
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
    Choice<TemperatureType> temperatureType{TemperatureType::Em4115};
    Control tempNone, tempEm4115, tempEl9265; // its buttons
    Control cdb;                              // "check dbb"
    Choice<TemperatureUnit> temperatureUnit;
    Control celsius, fahrenheit; // its buttons

    // "SEMI mode" group: shown only with the SEMI-mode flag
    Control semiGroup; // visibility of the whole group
    Control semi;      // "SEMI" check box
    Control carrierIdOffset{"00"};
    Control carrierIdLength{"00"};
    Choice<CarrierIdFormat> carrierIdFormat;
    Control carrierIdAscii, carrierIdHex; // its buttons

    // "data format" group
    Choice<DataFormat> dataFormat; // main format
    Control formatHex, formatIso11784, formatIsoBde;
    Choice<Iso11784Format> iso11784Format; // sub-format of ISO 11784
    Control iso11784Dec, iso11784Hex, iso11784Industry;
    Choice<IsoBdeFormat> isoBdeFormat; // sub-format of ISO BDE
    Control isoBdeDec, isoBdeHex;

    Control vmc;         // vibration "On/Off"
    Control setTimeDate; // time/date "set" (shown only with fulliso)
    Control bluetooth;   // "bluetooth"
    Choice<BluetoothMode> bluetoothMode;
    Control bluetoothHid, bluetoothSerial; // its buttons
    Control database;                      // database "On/Off" (shown only with fulliso)
    Control readDb, saveDb, deleteDb;      // buttons (shown only with fulliso)

    // "serial output" group
    Choice<SerialOutput> serialOutput;
    Control soutIso, soutCustom; // its buttons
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
