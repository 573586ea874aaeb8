// Reading and writing the settings file. Each key is read in a fixed order and applied to its control
// at once; later keys of a radio group may override earlier ones, which is what makes the one-key-per-
// button groups (data format, Bluetooth mode) come back as they were written.
#include "settings/settings_file.h"

#include "base/hex_text.h"
#include "panel/panel_rules.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"

#include <cctype>
#include <initializer_list>
#include <optional>

namespace ostrel {

namespace {

// The only value of the calibration switch that shows the calibration controls: a service code, so
// that a stray "1" does not reveal them.
constexpr const char* kCalibrationCode = "91";

// Defaults of the text fields when their key is empty.
constexpr const char* kDefaultTon = "03";
constexpr const char* kDefaultTor = "05";
constexpr const char* kDefaultCarrierId = "00";
constexpr const char* kDefaultPreCharacters = "000000000000";
constexpr const char* kDefaultSeperator1 = "20";
constexpr const char* kDefaultSeperator2 = "2C00";
constexpr const char* kDefaultPostCharacters = "0D0A";

// Transponder mask bits.
constexpr unsigned kMaskIsoFdx = 0x0001;
constexpr unsigned kMaskIsoHdx = 0x0002;
constexpr unsigned kMaskAsk64 = 0x0008;
constexpr unsigned kMaskIsoBde = 0x0400;

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view TrimmedLine(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Looks keys up in the file's text as GetPrivateProfileString would, cut to the same buffer.
class Reader {
  public:
    explicit Reader(const std::string& text) : text_(text) {}
    std::string operator()(const char* key) const {
        std::string value = IniLookup(text_, kSettingsSection, key, "");
        if (value.size() > kProfileBufferChars - 1) {
            value.resize(kProfileBufferChars - 1);
        }
        return value;
    }

  private:
    const std::string& text_;
};

void Select(std::initializer_list<Control*> group, Control& chosen) {
    for (Control* c : group) {
        c->checked = false;
    }
    chosen.checked = true;
}

std::string TextOr(const std::string& value, const char* fallback) {
    return value.empty() ? fallback : value;
}

// "1" on; any other non-empty value off; empty on.
bool OnUnlessOtherValue(const std::string& value) {
    return value.empty() || value == "1";
}

// The mask as exactly four upper-case hexadecimal digits; nothing for anything else.
std::optional<uint32_t> ParseMask(const std::string& value) {
    if (value.size() != 4) {
        return std::nullopt;
    }
    return ParseUpperHex(value);
}

const char* Flag(bool on) {
    return on ? "1" : "0";
}

} // namespace

std::string SettingsFilePath(const std::string& startDirectory) {
    if (startDirectory.empty() || startDirectory.back() == '/') {
        return startDirectory + kSettingsFileName;
    }
    return startDirectory + "/" + kSettingsFileName;
}

Status LoadSettings(PanelState& p, const std::string& path) {
    // A file that cannot be read loads as an empty one (the defaults); the caller learns why.
    auto text = ReadIniFile(path);
    const std::string empty;
    const Reader read(text ? *text : empty);
    std::string v;

    p.enableData.checked = read("enable_data") != "0";
    p.data.text = read("data");

    v = read("data_transponder_type");
    Select({&p.type4305, &p.type4115, &p.typeHitagS},
           v == "1" ? p.type4115 : (v == "2" ? p.typeHitagS : p.type4305));

    const uint32_t mask = ParseMask(read("transponder_type")).value_or(kMaskIsoFdx | kMaskAsk64);
    p.isoFdx.checked = (mask & kMaskIsoFdx) != 0;
    p.isoHdx.checked = (mask & kMaskIsoHdx) != 0;
    p.ask64.checked = (mask & kMaskAsk64) != 0;
    p.isoBde.checked = (mask & kMaskIsoBde) != 0;

    v = read("temperature_type");
    Select({&p.tempNone, &p.tempEm4115, &p.tempEl9265},
           v.empty() || v == "1" ? p.tempEm4115 : (v == "2" ? p.tempEl9265 : p.tempNone));
    p.cdb.checked = read("cdb") == "1";
    v = read("temperature_unit");
    Select({&p.celsius, &p.fahrenheit}, v.empty() || v == "0" ? p.celsius : p.fahrenheit);
    p.hid.checked = read("hid") == "1";
    p.ton.text = TextOr(read("ton"), kDefaultTon);
    p.tor.text = TextOr(read("tor"), kDefaultTor);
    p.vmc.checked = OnUnlessOtherValue(read("vmc"));
    p.setTimeDate.checked = OnUnlessOtherValue(read("settimedate"));
    p.database.checked = OnUnlessOtherValue(read("database"));
    v = read("sout");
    Select({&p.soutIso, &p.soutCustom}, v.empty() || v == "0" ? p.soutIso : p.soutCustom);

    // The SEMI keys are only read while the group is revealed; otherwise the controls keep their
    // template state and are written back as such.
    p.semiMode = read("semimode") == "1";
    if (p.semiMode) {
        p.semi.checked = OnUnlessOtherValue(read("semi"));
        p.carrierIdOffset.text = TextOr(read("carrier_id_offset"), kDefaultCarrierId);
        p.carrierIdLength.text = TextOr(read("carrier_id_length"), kDefaultCarrierId);
        v = read("carrier_id_format");
        Select({&p.carrierIdAscii, &p.carrierIdHex},
               v.empty() || v == "0" ? p.carrierIdHex : p.carrierIdAscii);
    } else {
        p.semi.checked = false;
    }

    const std::initializer_list<Control*> mainFormat = {&p.formatHex, &p.formatIso11784, &p.formatIsoBde};
    v = read("data_format_hex");
    Select(mainFormat, v.empty() || v == "1" ? p.formatHex : p.formatIso11784);
    if (read("data_format_iso_11784") == "1") {
        Select(mainFormat, p.formatIso11784);
    }
    if (read("data_format_iso_bde") == "1") {
        Select(mainFormat, p.formatIsoBde);
    }
    const std::initializer_list<Control*> isoFormat = {&p.iso11784Dec, &p.iso11784Hex, &p.iso11784Industry};
    v = read("data_format_iso_11784_dec");
    Select(isoFormat, v.empty() || v == "1" ? p.iso11784Dec : p.iso11784Hex);
    if (read("data_format_iso_11784_hex") == "1") {
        Select(isoFormat, p.iso11784Hex);
    }
    if (read("data_format_iso_11784_ind") == "1") {
        Select(isoFormat, p.iso11784Industry);
    }
    v = read("data_format_iso_bde_dec");
    Select({&p.isoBdeDec, &p.isoBdeHex}, v.empty() || v == "1" ? p.isoBdeDec : p.isoBdeHex);
    if (read("data_format_iso_bde_hex") == "1") {
        Select({&p.isoBdeDec, &p.isoBdeHex}, p.isoBdeHex);
    }

    p.bluetooth.checked = OnUnlessOtherValue(read("bluetooth"));
    v = read("bluetooth_hid");
    Select({&p.bluetoothHid, &p.bluetoothSerial}, v.empty() || v == "1" ? p.bluetoothHid : p.bluetoothSerial);
    if (read("bluetooth_serial") == "1") {
        Select({&p.bluetoothHid, &p.bluetoothSerial}, p.bluetoothSerial);
    }

    p.preCharacters.text = TextOr(read("pre_characters"), kDefaultPreCharacters);
    p.seperator1.text = TextOr(read("seperator_1"), kDefaultSeperator1);
    p.seperator2.text = TextOr(read("seperator_2"), kDefaultSeperator2);
    p.postCharacters.text = TextOr(read("post_characters"), kDefaultPostCharacters);

    const bool calibration = read("calibration") == kCalibrationCode;
    p.fullIso = read("fulliso") == "1";
    ApplyLoadRules(p, calibration);
    if (!text) {
        return text.error();
    }
    return {};
}

Status SaveSettings(const PanelState& p, const std::string& path) {
    // One read and one replacement for all keys; the bytes are those of a write per key. A file that
    // exists but cannot be read is left alone, as every line the program does not write would be lost.
    auto text = ReadIniFile(path);
    if (!text) {
        return text.error();
    }
    auto write = [&text](const char* key, const std::string& value) {
        *text = IniUpdate(*text, kSettingsSection, key, value);
    };
    write("enable_data", Flag(p.enableData.checked));
    write("data", p.data.text);
    write("data_transponder_type", p.type4305.checked ? "0" : (p.type4115.checked ? "1" : "2"));
    write("transponder_type", HexNumber(TransponderMask(p), 4));
    write("temperature_type", p.tempEm4115.checked ? "1" : (p.tempEl9265.checked ? "2" : "0"));
    write("cdb", Flag(p.cdb.checked));
    write("temperature_unit", p.celsius.checked ? "0" : "1");
    write("hid", Flag(p.hid.checked));
    write("ton", p.ton.text);
    write("tor", p.tor.text);
    write("vmc", Flag(p.vmc.checked));
    write("settimedate", Flag(p.setTimeDate.checked));
    write("database", Flag(p.database.checked));
    write("sout", p.soutIso.checked ? "0" : "1");
    write("semi", Flag(p.semi.checked));
    write("carrier_id_offset", p.carrierIdOffset.text);
    write("carrier_id_length", p.carrierIdLength.text);
    write("carrier_id_format", Flag(p.carrierIdAscii.checked));
    write("data_format_hex", Flag(p.formatHex.checked));
    write("data_format_iso_11784", Flag(p.formatIso11784.checked));
    write("data_format_iso_bde", Flag(p.formatIsoBde.checked));
    write("data_format_iso_11784_dec", Flag(p.iso11784Dec.checked));
    write("data_format_iso_11784_hex", Flag(p.iso11784Hex.checked));
    write("data_format_iso_11784_ind", Flag(p.iso11784Industry.checked));
    write("data_format_iso_bde_dec", Flag(p.isoBdeDec.checked));
    write("data_format_iso_bde_hex", Flag(p.isoBdeHex.checked));
    write("bluetooth", Flag(p.bluetooth.checked));
    write("bluetooth_hid", Flag(p.bluetoothHid.checked));
    write("bluetooth_serial", Flag(p.bluetoothSerial.checked));
    write("pre_characters", p.preCharacters.text);
    write("seperator_1", p.seperator1.text);
    write("seperator_2", p.seperator2.text);
    write("post_characters", p.postCharacters.text);
    return WriteFileAtomic(path, *text);
}

bool HasSettingsSection(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = TrimmedLine(text.substr(0, end));
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
            EqualNoCase(TrimmedLine(line.substr(1, line.size() - 2)), kSettingsSection)) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return false;
}

} // namespace ostrel
