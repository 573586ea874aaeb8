// The reader settings panel of the main window bound to the dialog resource's controls, and the fields
// checked when the user leaves them.
#include "win32gui/main_dialog.h"
#include "win32gui/resource.h"

namespace ostrel {

namespace {

constexpr int kDataMaxLength = 16;       // characters a tag holds
constexpr int kTemperatureMaxLength = 4; // e.g. 38.2

} // namespace

// Fills panel_ by pairing each member of dlg_.panel with a control id of the IDD_MAIN resource,
// which is the table UpdateData copies through. It then fills fieldChecks_, which maps the ids of
// checked fields to the dialog methods that CheckField runs for them.
void MainDialog::BindPanel() {
    PanelState& p = dlg_.panel;
    using Caption = ControlTable::Caption;
    ControlTable& t = panel_;
    t.Bind(p.enableData, IDC_ENABLE_DATA);
    // Caption::FromView and kDataMaxLength are given only to the tag data edit and the two
    // temperature edits; every other Bind uses the defaults.
    t.Bind(p.data, IDC_DATA, Caption::FromView, kDataMaxLength);
    // Every radio group is several BindChoice calls on the same enum member. Each call ties one
    // enum value to its own flag and button, so the three calls here cover TagType::Em4305, Em4115
    // and HitagS.
    t.BindChoice(p.tagType, TagType::Em4305, p.type4305, IDC_TYPE_4305);
    t.BindChoice(p.tagType, TagType::Em4115, p.type4115, IDC_TYPE_4115);
    t.BindChoice(p.tagType, TagType::HitagS, p.typeHitagS, IDC_TYPE_HITAG_S);
    t.Bind(p.isoFdx, IDC_ISO_FDX);
    t.Bind(p.isoBde, IDC_ISO_BDE);
    t.Bind(p.ask64, IDC_ASK64);
    t.Bind(p.isoHdx, IDC_ISO_HDX);
    t.Bind(p.ton, IDC_TON);
    t.Bind(p.tor, IDC_TOR);
    t.Bind(p.hid, IDC_HID);
    t.BindChoice(p.temperatureType, TemperatureType::None, p.tempNone, IDC_TEMP_NONE);
    t.BindChoice(p.temperatureType, TemperatureType::Em4115, p.tempEm4115, IDC_TEMP_EM4115);
    t.BindChoice(p.temperatureType, TemperatureType::El9265, p.tempEl9265, IDC_TEMP_EL9265);
    t.Bind(p.cdb, IDC_CDB);
    t.BindChoice(p.temperatureUnit, TemperatureUnit::Celsius, p.celsius, IDC_CELSIUS);
    t.BindChoice(p.temperatureUnit, TemperatureUnit::Fahrenheit, p.fahrenheit, IDC_FAHRENHEIT);

    // The SEMI frame stays, empty, without its switch: hiding it would move the column below it.
    t.Bind(p.semi, IDC_SEMI);
    t.Bind(p.carrierIdOffset, IDC_CARRIER_OFFSET);
    // As with the calibration area below, the label and the hint are companions of the offset
    // field, so they follow it.
    t.AddCompanion(p.carrierIdOffset, IDC_CARRIER_OFFSET_LABEL);
    t.AddCompanion(p.carrierIdOffset, IDC_CARRIER_OFFSET_HINT);
    t.Bind(p.carrierIdLength, IDC_CARRIER_LENGTH);
    t.AddCompanion(p.carrierIdLength, IDC_CARRIER_LENGTH_LABEL);
    t.AddCompanion(p.carrierIdLength, IDC_CARRIER_LENGTH_HINT);
    t.BindChoice(p.carrierIdFormat, CarrierIdFormat::Ascii, p.carrierIdAscii, IDC_CARRIER_ASCII);
    // The format label is a companion of the Ascii button only; the Hex button is bound without
    // one.
    t.AddCompanion(p.carrierIdAscii, IDC_CARRIER_FORMAT_LABEL);
    t.BindChoice(p.carrierIdFormat, CarrierIdFormat::Hex, p.carrierIdHex, IDC_CARRIER_HEX);
    t.BindChoice(p.dataFormat, DataFormat::Hex, p.formatHex, IDC_FORMAT_HEX);
    t.BindChoice(p.dataFormat, DataFormat::Iso11784, p.formatIso11784, IDC_FORMAT_ISO11784);
    t.BindChoice(p.dataFormat, DataFormat::IsoBde, p.formatIsoBde, IDC_FORMAT_ISOBDE);
    t.BindChoice(p.iso11784Format, Iso11784Format::Dec, p.iso11784Dec, IDC_ISO11784_DEC);
    t.BindChoice(p.iso11784Format, Iso11784Format::Hex, p.iso11784Hex, IDC_ISO11784_HEX);
    t.BindChoice(p.iso11784Format, Iso11784Format::Industry, p.iso11784Industry, IDC_ISO11784_IND);
    t.BindChoice(p.isoBdeFormat, IsoBdeFormat::Dec, p.isoBdeDec, IDC_ISOBDE_DEC);
    t.BindChoice(p.isoBdeFormat, IsoBdeFormat::Hex, p.isoBdeHex, IDC_ISOBDE_HEX);
    t.Bind(p.vmc, IDC_VMC);
    t.Bind(p.setTimeDate, IDC_SET_TIMEDATE);
    t.AddCompanion(p.setTimeDate, IDC_TIMEDATE_GROUP);
    t.Bind(p.bluetooth, IDC_BLUETOOTH);
    t.BindChoice(p.bluetoothMode, BluetoothMode::Hid, p.bluetoothHid, IDC_BT_HID);
    t.BindChoice(p.bluetoothMode, BluetoothMode::Serial, p.bluetoothSerial, IDC_BT_SERIAL);
    t.Bind(p.database, IDC_DATABASE);
    t.AddCompanion(p.database, IDC_DATABASE_GROUP);
    t.Bind(p.readDb, IDC_READ_DB);
    t.Bind(p.saveDb, IDC_SAVE_DB);
    t.Bind(p.deleteDb, IDC_DELETE_DB);
    t.BindChoice(p.serialOutput, SerialOutput::Iso, p.soutIso, IDC_SOUT_ISO);
    t.BindChoice(p.serialOutput, SerialOutput::Custom, p.soutCustom, IDC_SOUT_CUSTOM);
    t.Bind(p.preCharacters, IDC_PRE_CHARS);
    t.Bind(p.seperator1, IDC_SEP1);
    t.Bind(p.seperator2, IDC_SEP2);
    t.Bind(p.postCharacters, IDC_POST_CHARS);
    t.Bind(p.currentTemperature, IDC_CURRENT_TEMP, Caption::FromView, kTemperatureMaxLength);
    t.Bind(p.newTemperature, IDC_NEW_TEMP, Caption::FromView, kTemperatureMaxLength);
    t.Bind(p.calibrationPage, IDC_CAL_PAGE);
    t.Bind(p.fineTrim, IDC_FINE_TRIM);
    t.Bind(p.coarseTrim, IDC_COARSE_TRIM);
    // The calibration area: its frame and every control in it follow the area's visibility.
    t.Bind(p.calibrationArea, IDC_CAL_GROUP);
    // Twelve ids join the calibration area. Five of them are edits already bound to their own
    // fields above, so each of those is tied to two entries of the table.
    for (const int id : {IDC_CURRENT_TEMP, IDC_CURRENT_TEMP_LABEL, IDC_NEW_TEMP, IDC_NEW_TEMP_LABEL,
                         IDC_CAL_PAGE, IDC_CAL_PAGE_LABEL, IDC_FINE_TRIM, IDC_FINE_TRIM_LABEL,
                         IDC_COARSE_TRIM, IDC_COARSE_TRIM_LABEL, IDC_CHECK_CAL, IDC_NEW_CAL}) {
        t.AddCompanion(p.calibrationArea, id);
    }

    // Assigning the map replaces whatever it held, so running BindPanel again leaves exactly these
    // seven entries. Only the seven ids listed here have a check, and the trim edits are not among
    // them.
    fieldChecks_ = {
        {IDC_TON, &COstrelTerminalDlg::ValidateSwitchOffTime},
        {IDC_TOR, &COstrelTerminalDlg::ValidateReadingTime},
        {IDC_CARRIER_OFFSET, &COstrelTerminalDlg::ValidateCarrierIdOffset},
        {IDC_CARRIER_LENGTH, &COstrelTerminalDlg::ValidateCarrierIdLength},
        {IDC_CURRENT_TEMP, &COstrelTerminalDlg::OnKillFocusCurrentTemperature},
        {IDC_NEW_TEMP, &COstrelTerminalDlg::OnKillFocusNewTemperature},
        {IDC_CAL_PAGE, &COstrelTerminalDlg::OnKillFocusCalibrationPage},
    };
}

} // namespace ostrel
