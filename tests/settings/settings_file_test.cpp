/*
 * Tests reading and writing the panel's settings file. LoadSettings fills a PanelState from
 * section "settings" of an INI file and applies the panel rules. SaveSettings writes the panel's
 * keys back into that file, and HasSettingsSection tells whether a text holds that section. Each
 * case writes stored lines into a fresh temporary file, loads them into a default PanelState, and
 * checks either the panel itself or the keys a following save leaves in the file, read back
 * through GetPrivateProfileString. Other tests pin the exact bytes of a save, the first-start
 * defaults, and the outcome of a missing, oversized or unwritable file.
 */
#include "panel/panel_rules.h"
#include "platform/ini_file.h"
#include "settings/settings_file.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace ostrel {
namespace {

// One load case. settings is placed after a "[settings]" header line, so every key line needs its
// own trailing newline. check gets the loaded panel and makes its own expectations.
struct LoadCase {
    const char* name;
    const char* settings; // lines of section "settings"
    std::function<void(const PanelState&)> check;
};

// Test listings show the row name, not the row's bytes.
void PrintTo(const LoadCase& row, std::ostream* os) {
    *os << row.name;
}

class LoadSettingsTest : public ::testing::TestWithParam<LoadCase> {};

// LoadSettings must succeed for each row, since an empty or odd value is a rule to apply, not an
// error; check runs only after that.
TEST_P(LoadSettingsTest, AppliesTheKeyRules) {
    test::TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    test::WriteFile(path, std::string("[settings]\n") + GetParam().settings);
    PanelState panel;
    ASSERT_TRUE(LoadSettings(panel, path));
    GetParam().check(panel);
}

// True only when all four boxes match at once. The rows below show the stored mask as four hex
// digits: "0009" checks FDX and ASK, while "0403" checks FDX, HDX and BDE.
bool Mask(const PanelState& p, bool fdx, bool hdx, bool ask, bool bde) {
    return p.isoFdx.checked == fdx && p.isoHdx.checked == hdx && p.ask64.checked == ask &&
           p.isoBde.checked == bde;
}

// The row name becomes the test name through the lambda at the end. Rows that read as invalid
// ("040b" with a lower-case digit, "409" with three digits) must leave the same boxes as "0009".
// An unknown temperature_type reads as None, but an empty one keeps Em4115. enable_data is turned
// off only by "0", so "no" leaves it on.
INSTANTIATE_TEST_SUITE_P(
    Keys, LoadSettingsTest,
    ::testing::Values(
        LoadCase{"MaskFdxAndAsk", "transponder_type=0009\n",
                 [](const PanelState& p) { EXPECT_TRUE(Mask(p, true, false, true, false)); }},
        LoadCase{"MaskNone", "transponder_type=0000\n",
                 [](const PanelState& p) { EXPECT_TRUE(Mask(p, false, false, false, false)); }},
        LoadCase{"MaskFdxHdxBde", "transponder_type=0403\n",
                 [](const PanelState& p) { EXPECT_TRUE(Mask(p, true, true, false, true)); }},
        LoadCase{"MaskLowerCaseIsInvalid", "transponder_type=040b\n",
                 [](const PanelState& p) { EXPECT_TRUE(Mask(p, true, false, true, false)); }},
        LoadCase{"MaskThreeDigitsIsInvalid", "transponder_type=409\n",
                 [](const PanelState& p) { EXPECT_TRUE(Mask(p, true, false, true, false)); }},
        LoadCase{"TemperatureTypeUnknownIsNone", "temperature_type=3\n",
                 [](const PanelState& p) { EXPECT_EQ(p.temperatureType.value, TemperatureType::None); }},
        LoadCase{"TemperatureTypeEmptyIsEm4115", "temperature_type=\n",
                 [](const PanelState& p) { EXPECT_EQ(p.temperatureType.value, TemperatureType::Em4115); }},
        LoadCase{"EnableDataOnlyZeroTurnsItOff", "enable_data=no\n",
                 [](const PanelState& p) { EXPECT_TRUE(p.enableData.checked); }},
        LoadCase{"EnableDataZero", "enable_data=0\n",
                 [](const PanelState& p) { EXPECT_FALSE(p.enableData.checked); }},
        LoadCase{"SemiModeMissingHidesGroupAndSkipsItsKeys",
                 "semi=1\ncarrier_id_offset=05\ncarrier_id_length=08\ncarrier_id_format=1\n",
                 [](const PanelState& p) {
                     // Without semimode the group is hidden and its keys are skipped: the file's
                     // 1, 05 and 08 are not taken, so the texts stay "00".
                     EXPECT_FALSE(p.semiMode);
                     EXPECT_FALSE(p.semiGroup.visible || p.semi.visible || p.carrierIdOffset.visible);
                     EXPECT_FALSE(p.semi.checked);
                     EXPECT_EQ(p.carrierIdOffset.text, "00");
                     EXPECT_EQ(p.carrierIdLength.text, "00");
                     // Its key is not read: the group keeps the state it had (hex, as a save writes it).
                     EXPECT_EQ(p.carrierIdFormat.value, CarrierIdFormat::Hex);
                     // SEMI off: the transponder, temperature and data format controls stay usable.
                     EXPECT_TRUE(p.isoFdx.enabled && p.tempNone.enabled && p.formatHex.enabled);
                     // With SEMI off the carrier ID fields are not editable, while the other
                     // groups above are.
                     EXPECT_FALSE(p.carrierIdOffset.enabled);
                 }},
        LoadCase{"SemiModeWithoutSemiKeyStartsOn", "semimode=1\n",
                 [](const PanelState& p) {
                     // semimode=1 with no semi key starts with SEMI checked. That in turn disables
                     // the transponder, temperature and data format controls and enables the
                     // carrier ID ones.
                     EXPECT_TRUE(p.semiMode && p.semiGroup.visible);
                     EXPECT_TRUE(p.semi.checked);
                     EXPECT_TRUE(p.carrierIdFormat.Is(CarrierIdFormat::Hex));
                     EXPECT_FALSE(p.isoFdx.enabled || p.tempEm4115.enabled || p.cdb.enabled ||
                                  p.celsius.enabled);
                     EXPECT_FALSE(p.formatHex.enabled || p.iso11784Dec.enabled || p.isoBdeHex.enabled);
                     EXPECT_TRUE(p.carrierIdOffset.enabled && p.carrierIdAscii.enabled);
                 }},
        LoadCase{"DataFormatHexZeroAloneSelectsIso11784", "data_format_hex=0\n",
                 [](const PanelState& p) {
                     // With data_format_hex at 0 and no other format key at 1, the group falls to
                     // ISO 11784. Only that choice's own format buttons become usable, and the ISO
                     // BDE ones stay disabled.
                     EXPECT_EQ(p.dataFormat.value, DataFormat::Iso11784);
                     EXPECT_TRUE(p.iso11784Dec.enabled);
                     EXPECT_FALSE(p.isoBdeDec.enabled);
                 }},
        LoadCase{"CalibrationNeedsExactly91", "calibration=091\n",
                 [](const PanelState& p) { EXPECT_FALSE(p.calibrationArea.visible || p.fineTrim.visible); }},
        LoadCase{"CalibrationNine", "calibration=9\n",
                 [](const PanelState& p) { EXPECT_FALSE(p.calibrationArea.visible); }},
        LoadCase{"Calibration91", "calibration=91\n",
                 [](const PanelState& p) { EXPECT_TRUE(p.calibrationArea.visible && p.coarseTrim.visible); }},
        LoadCase{"FullIsoMissingStillReadsItsBoxes", "settimedate=0\ndatabase=0\n",
                 [](const PanelState& p) {
                     // Without fulliso the time/date and database controls are hidden, yet their
                     // keys are still read: the stored 0 unchecks both boxes.
                     EXPECT_FALSE(p.fullIso);
                     EXPECT_FALSE(p.setTimeDate.visible || p.database.visible || p.readDb.visible);
                     EXPECT_FALSE(p.setTimeDate.checked || p.database.checked);
                 }},
        LoadCase{"FullIsoShowsTimeDateAndDatabase", "fulliso=1\n",
                 [](const PanelState& p) {
                     // fulliso=1 shows the controls; with no keys of their own, both boxes take
                     // their default, which is checked.
                     EXPECT_TRUE(p.fullIso && p.setTimeDate.visible && p.deleteDb.visible);
                     EXPECT_TRUE(p.setTimeDate.checked && p.database.checked);
                 }},
        LoadCase{"BluetoothOffKeepsSelection", "bluetooth=0\nbluetooth_hid=0\n",
                 [](const PanelState& p) {
                     // bluetooth=0 disables both mode buttons. The Serial choice read from
                     // bluetooth_hid=0 is still kept, so a save writes it back.
                     EXPECT_FALSE(p.bluetoothHid.enabled || p.bluetoothSerial.enabled);
                     EXPECT_TRUE(p.bluetoothMode.Is(BluetoothMode::Serial));
                 }}),
    [](const auto& row) { return std::string(row.param.name); });

// A missing file is no error: the load succeeds and the panel holds the first-start values checked
// below.
TEST(LoadSettingsTest, MissingFileGivesTheDefaults) {
    test::TempDir dir;
    PanelState p;
    EXPECT_TRUE(LoadSettings(p, dir.File(kSettingsFileName)).ok());
    EXPECT_TRUE(p.enableData.checked && p.tagType.Is(TagType::Em4305) &&
                p.temperatureType.Is(TemperatureType::Em4115) &&
                p.temperatureUnit.Is(TemperatureUnit::Celsius));
    EXPECT_EQ(p.ton.text, "03");
    EXPECT_EQ(p.tor.text, "05");
    EXPECT_EQ(p.preCharacters.text, "000000000000");
    EXPECT_EQ(p.seperator1.text, "20");
    EXPECT_EQ(p.seperator2.text, "2C00");
    EXPECT_EQ(p.postCharacters.text, "0D0A");
    EXPECT_TRUE(p.vmc.checked && p.bluetooth.checked && p.bluetoothMode.Is(BluetoothMode::Hid) &&
                p.serialOutput.Is(SerialOutput::Iso));
    EXPECT_TRUE(p.dataFormat.Is(DataFormat::Hex) && p.iso11784Format.Is(Iso11784Format::Dec) &&
                p.isoBdeFormat.Is(IsoBdeFormat::Dec));
    // ISO 11784 Dec is disabled because the default data format is Hex, not ISO 11784 (compare the
    // row that selects ISO 11784).
    EXPECT_FALSE(p.iso11784Dec.enabled);
}

// Writing the panel and loading it back gives the same panel, for states that exercise every key.
TEST(SaveSettingsTest, SaveAndReloadGiveTheSamePanel) {
    test::TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    // semimode, fulliso and calibration are set in the file first so that every hidden group is
    // shown and read back. A save never writes these three switches, so they have to be in the
    // file already.
    test::WriteFile(path, "[settings]\nsemimode=1\nfulliso=1\ncalibration=91\n");
    PanelState first;
    ASSERT_TRUE(LoadSettings(first, path));
    // Each edit below moves a value off its default, so a key the save dropped or misplaced would
    // show in the comparison after the reload.
    first.enableData.checked = false;
    first.data.text = "ABCDEFGH12345678";
    first.tagType.Select(TagType::Em4115);
    first.isoFdx.checked = false;
    first.isoBde.checked = true;
    first.temperatureType.Select(TemperatureType::El9265);
    first.cdb.checked = true;
    first.temperatureUnit.Select(TemperatureUnit::Fahrenheit);
    first.hid.checked = true;
    first.ton.text = "12";
    first.tor.text = "07";
    first.vmc.checked = false;
    first.setTimeDate.checked = false;
    first.serialOutput.Select(SerialOutput::Custom);
    first.semi.checked = false;
    first.carrierIdOffset.text = "03";
    first.carrierIdLength.text = "10";
    first.carrierIdFormat.Select(CarrierIdFormat::Ascii);
    first.dataFormat.Select(DataFormat::IsoBde);
    first.iso11784Format.Select(Iso11784Format::Industry);
    first.isoBdeFormat.Select(IsoBdeFormat::Hex);
    first.bluetooth.checked = false;
    first.bluetoothMode.Select(BluetoothMode::Serial);
    first.preCharacters.text = "414243444546";
    first.seperator1.text = "2D";
    first.seperator2.text = "3B00";
    first.postCharacters.text = "0D00";
    ASSERT_TRUE(SaveSettings(first, path));

    // A fresh panel is used, so nothing from the first one can leak into the result.
    PanelState second;
    ASSERT_TRUE(LoadSettings(second, path));
    // Check states and texts come back as written; enable states are those of the load rules.
    PanelState expected = first;
    ApplyLoadRules(expected, true);
    EXPECT_TRUE(second == expected);
    EXPECT_FALSE(second.enableData.checked);
    EXPECT_TRUE(second.tagType.Is(TagType::Em4115) && second.isoBde.checked && !second.isoFdx.checked);
    EXPECT_TRUE(second.dataFormat.Is(DataFormat::IsoBde) &&
                second.iso11784Format.Is(Iso11784Format::Industry) &&
                second.isoBdeFormat.Is(IsoBdeFormat::Hex));
    EXPECT_EQ(second.data.text, "ABCDEFGH12345678");
    EXPECT_EQ(second.carrierIdLength.text, "10");
    // The hand-edited switches are never written.
    EXPECT_EQ(GetPrivateProfileString("settings", "semimode", "", path), "1");
    EXPECT_EQ(GetPrivateProfileString("settings", "calibration", "", path), "91");
    // "0408" follows from the masks in the load rows: the default "0009" is FDX plus ASK, FDX is
    // unchecked above and BDE ("0400" of "0403") is checked, which leaves ASK 0008 plus BDE 0400.
    EXPECT_EQ(GetPrivateProfileString("settings", "transponder_type", "", path), "0408");
}

// Each radio group read from a stored value and written back: the values a save writes are those the
// settings file has always got for it (an unknown code reads as the group's "other" button, an empty
// one as its first; of the one-key-per-button groups the last key set to "1" wins).
struct GroupRoundTrip {
    const char* name;
    const char* stored;  // lines of section "settings"
    const char* written; // key=value lines the save must write for the group, in file order
};

void PrintTo(const GroupRoundTrip& row, std::ostream* os) {
    *os << row.name;
}

class RadioGroupRoundTrip : public ::testing::TestWithParam<GroupRoundTrip> {};

// Load, save, then read back each expected key. The default "?" makes a key that the save did not
// write fail visibly instead of reading as empty.
TEST_P(RadioGroupRoundTrip, WritesWhatTheFileHasAlwaysGot) {
    test::TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    test::WriteFile(path, std::string("[settings]\n") + GetParam().stored);
    PanelState panel;
    ASSERT_TRUE(LoadSettings(panel, path));
    ASSERT_TRUE(SaveSettings(panel, path));
    // Each line of written, the last one included, must end in a newline: the loop steps from one
    // newline to the next.
    std::string written = GetParam().written;
    size_t at = 0;
    while (at < written.size()) {
        const size_t end = written.find('\n', at);
        const std::string line = written.substr(at, end - at);
        // The key is the text before the first '=' and the value everything after it. A value may
        // be empty.
        const size_t eq = line.find('=');
        EXPECT_EQ(GetPrivateProfileString("settings", line.substr(0, eq), "?", path), line.substr(eq + 1))
            << line.substr(0, eq);
        at = end + 1;
    }
}

// Worked rows: tag type 7 is unknown, so the first button is written as 0. A missing
// temperature_type gives its default 1, but "x" gives 0, the "other" button. sout=01 is not a
// known code and is written as 1. Without semimode, carrier_id_format=1 is never read, so 0 is
// written. Of data_format_hex=1 and data_format_iso_bde=1 the later key wins. "yes" is not "1", so
// ISO 11784 Dec is not taken and Hex is written as the choice.
INSTANTIATE_TEST_SUITE_P(
    Settings, RadioGroupRoundTrip,
    testing::Values(
        GroupRoundTrip{"TagTypeEmpty", "data_transponder_type=\n", "data_transponder_type=0\n"},
        GroupRoundTrip{"TagType4115", "data_transponder_type=1\n", "data_transponder_type=1\n"},
        GroupRoundTrip{"TagTypeHitagS", "data_transponder_type=2\n", "data_transponder_type=2\n"},
        GroupRoundTrip{"TagTypeUnknown", "data_transponder_type=7\n", "data_transponder_type=0\n"},
        GroupRoundTrip{"TemperatureTypeMissing", "", "temperature_type=1\n"},
        GroupRoundTrip{"TemperatureTypeNone", "temperature_type=0\n", "temperature_type=0\n"},
        GroupRoundTrip{"TemperatureTypeEl9265", "temperature_type=2\n", "temperature_type=2\n"},
        GroupRoundTrip{"TemperatureTypeUnknown", "temperature_type=x\n", "temperature_type=0\n"},
        GroupRoundTrip{"TemperatureUnitEmpty", "temperature_unit=\n", "temperature_unit=0\n"},
        GroupRoundTrip{"TemperatureUnitUnknown", "temperature_unit=5\n", "temperature_unit=1\n"},
        GroupRoundTrip{"SoutCustom", "sout=1\n", "sout=1\n"},
        GroupRoundTrip{"SoutUnknown", "sout=01\n", "sout=1\n"},
        GroupRoundTrip{"CarrierIdAscii", "semimode=1\ncarrier_id_format=1\n", "carrier_id_format=1\n"},
        GroupRoundTrip{"CarrierIdUnknown", "semimode=1\ncarrier_id_format=2\n", "carrier_id_format=1\n"},
        GroupRoundTrip{"CarrierIdUnreadWithoutSemiMode", "carrier_id_format=1\n", "carrier_id_format=0\n"},
        GroupRoundTrip{"DataFormatMissing", "",
                       "data_format_hex=1\ndata_format_iso_11784=0\ndata_format_iso_bde=0\n"},
        GroupRoundTrip{"DataFormatHexZero", "data_format_hex=0\n",
                       "data_format_hex=0\ndata_format_iso_11784=1\ndata_format_iso_bde=0\n"},
        GroupRoundTrip{"DataFormatLastKeyWins", "data_format_hex=1\ndata_format_iso_bde=1\n",
                       "data_format_hex=0\ndata_format_iso_11784=0\ndata_format_iso_bde=1\n"},
        GroupRoundTrip{
            "Iso11784Industry", "data_format_iso_11784_dec=0\ndata_format_iso_11784_ind=1\n",
            "data_format_iso_11784_dec=0\ndata_format_iso_11784_hex=0\ndata_format_iso_11784_ind=1\n"},
        GroupRoundTrip{
            "Iso11784DecNotOne", "data_format_iso_11784_dec=yes\n",
            "data_format_iso_11784_dec=0\ndata_format_iso_11784_hex=1\ndata_format_iso_11784_ind=0\n"},
        GroupRoundTrip{"IsoBdeHex", "data_format_iso_bde_dec=0\ndata_format_iso_bde_hex=1\n",
                       "data_format_iso_bde_dec=0\ndata_format_iso_bde_hex=1\n"},
        GroupRoundTrip{"BluetoothSerial", "bluetooth_hid=0\n", "bluetooth_hid=0\nbluetooth_serial=1\n"},
        GroupRoundTrip{"BluetoothEmpty", "bluetooth_hid=\nbluetooth_serial=0\n",
                       "bluetooth_hid=1\nbluetooth_serial=0\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// The bytes of a save into a hand-written file: the key already there is replaced where it stands,
// the switch and the other section are kept, every other key follows in the file's fixed order, and
// the file keeps its CR LF line ends. Loading then saving a file must give exactly these bytes.
TEST(SaveSettingsTest, WritesEveryKeyInItsPlaceAndOrder) {
    test::TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    // A hand-written file with CR LF line ends, a comment, another section before ours, a
    // capitalised section name, and two keys already present.
    test::WriteFile(path, "; keep me\r\n[other]\r\nx=1\r\n[Settings]\r\nton=11\r\nsemimode=1\r\n");
    PanelState panel;
    ASSERT_TRUE(LoadSettings(panel, path));
    ASSERT_TRUE(SaveSettings(panel, path));
    // ton keeps its place and its value 11, and semimode stays right after it. The keys the file
    // lacked follow in the fixed order, each holding the first-start value.
    const std::string expected = "; keep me\r\n"
                                 "[other]\r\n"
                                 "x=1\r\n"
                                 "[Settings]\r\n"
                                 "ton=11\r\n"
                                 "semimode=1\r\n"
                                 "enable_data=1\r\n"
                                 "data=\r\n"
                                 "data_transponder_type=0\r\n"
                                 "transponder_type=0009\r\n"
                                 "temperature_type=1\r\n"
                                 "cdb=0\r\n"
                                 "temperature_unit=0\r\n"
                                 "hid=0\r\n"
                                 "tor=05\r\n"
                                 "vmc=1\r\n"
                                 "settimedate=1\r\n"
                                 "database=1\r\n"
                                 "sout=0\r\n"
                                 "semi=1\r\n"
                                 "carrier_id_offset=00\r\n"
                                 "carrier_id_length=00\r\n"
                                 "carrier_id_format=0\r\n"
                                 "data_format_hex=1\r\n"
                                 "data_format_iso_11784=0\r\n"
                                 "data_format_iso_bde=0\r\n"
                                 "data_format_iso_11784_dec=1\r\n"
                                 "data_format_iso_11784_hex=0\r\n"
                                 "data_format_iso_11784_ind=0\r\n"
                                 "data_format_iso_bde_dec=1\r\n"
                                 "data_format_iso_bde_hex=0\r\n"
                                 "bluetooth=1\r\n"
                                 "bluetooth_hid=1\r\n"
                                 "bluetooth_serial=0\r\n"
                                 "pre_characters=000000000000\r\n"
                                 "seperator_1=20\r\n"
                                 "seperator_2=2C00\r\n"
                                 "post_characters=0D0A\r\n";
    // The comparison is byte for byte, so a change in order, line ends, case or value fails it.
    EXPECT_EQ(test::ReadFile(path), expected);
}

TEST(LoadSettingsTest, DefaultPanelIsAFirstStart) {
    test::TempDir dir;
    PanelState loaded;
    // A panel loaded from no file at all must equal DefaultPanel in every field, enable and
    // visible states included.
    ASSERT_TRUE(LoadSettings(loaded, dir.File(kSettingsFileName)));
    EXPECT_TRUE(DefaultPanel() == loaded);
}

// One text to classify: expected is whether it counts as holding the settings section.
struct SectionCase {
    const char* name;
    const char* text;
    bool expected;
};

class HasSettingsSectionTest : public ::testing::TestWithParam<SectionCase> {};

// What tells a settings file from other files is what the loader reads: the same lines, the same
// section names.
TEST_P(HasSettingsSectionTest, AgreesWithTheLoader) {
    EXPECT_EQ(HasSettingsSection(GetParam().text), GetParam().expected);
}

// The section name matches in any case, with blanks inside and around the brackets, and after a
// UTF-8 byte order mark. A name inside a comment, a different section, an Intel-style hex line or
// an empty text do not count.
INSTANTIATE_TEST_SUITE_P(
    Texts, HasSettingsSectionTest,
    ::testing::Values(SectionCase{"Plain", "[settings]\nton=05\n", true},
                      SectionCase{"OtherCaseAndBlanks", "; x\r\n  [ Settings ]  \r\n", true},
                      SectionCase{"AfterAByteOrderMark", "\xEF\xBB\xBF[settings]\r\nton=05\r\n", true},
                      SectionCase{"OtherSectionOnly", "[COM_Settings]\nBaudrate=19200\n", false},
                      SectionCase{"NameInAComment", "; [settings]\n", false},
                      SectionCase{"HexFile", ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\n", false},
                      SectionCase{"Empty", "", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SaveSettingsTest, HiddenSemiGroupWritesItsTemplateState) {
    test::TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    // The SEMI keys are stored without semimode, so the group stays hidden and is never read from
    // the file.
    test::WriteFile(path,
                    "[settings]\nsemi=1\ncarrier_id_offset=05\ncarrier_id_length=08\ncarrier_id_format=1\n");
    PanelState p;
    ASSERT_TRUE(LoadSettings(p, path));
    ASSERT_TRUE(SaveSettings(p, path));
    // The save writes the state the hidden group kept (0, 00, 00, 0), not the 1, 05, 08 and 1 that
    // the file held before.
    EXPECT_EQ(GetPrivateProfileString("settings", "semi", "", path), "0");
    EXPECT_EQ(GetPrivateProfileString("settings", "carrier_id_offset", "", path), "00");
    EXPECT_EQ(GetPrivateProfileString("settings", "carrier_id_length", "", path), "00");
    EXPECT_EQ(GetPrivateProfileString("settings", "carrier_id_format", "", path), "0");
}

TEST(SaveSettingsTest, UnwritableDirectoryIsReported) {
    PanelState p;
    // The directory does not exist, so the file cannot be written and the save must report
    // failure.
    EXPECT_FALSE(SaveSettings(p, "/nonexistent-ostrel-dir/Ostrel Terminal.ini"));
}

// A settings file that is there but cannot be read (here: far too large for one) loads the defaults and
// says why, and a save leaves it untouched rather than replacing it with the panel's keys alone.
TEST(SaveSettingsTest, UnreadableFileIsReportedAndKept) {
    test::TempDir dir;
    const std::string path = dir.File(kSettingsFileName);
    // The header alone already puts the content past kMaxIniFileBytes, so the whole file is over
    // the limit that one read takes.
    const std::string content = "[settings]\nton=12\n" + std::string(kMaxIniFileBytes, ';');
    test::WriteFile(path, content);

    PanelState p;
    // The load fails with EFBIG and leaves the panel at its defaults, so ton is "03" and not the
    // file's 12.
    const Status loaded = LoadSettings(p, path);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, EFBIG);
    EXPECT_EQ(p.ton.text, "03");

    // The save refuses to run, so the file keeps every byte it had.
    EXPECT_FALSE(SaveSettings(p, path));
    EXPECT_EQ(test::ReadFile(path), content);
}

} // namespace
} // namespace ostrel
