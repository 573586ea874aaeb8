#include "settings/settings_table.h"

#include "base/hex_text.h"
#include "panel/panel_rules.h"

#include <optional>

namespace ostrel {
namespace {

using P = PanelState;
using Options = std::array<SettingOption, 3>;

// The only value of the calibration switch that shows the calibration controls: a service code, so
// that a stray "1" does not reveal them.
constexpr const char* kCalibrationCode = "91";

constexpr SettingItem Flag(const char* key, Control P::*control, FlagRead read, const char* keyword = nullptr,
                           bool semiOnly = false) {
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Flag;
    item.control = control;
    item.flagRead = read;
    item.semiOnly = semiOnly;
    item.keywords = {keyword, nullptr};
    return item;
}

constexpr SettingItem Text(const char* key, Control P::*control, const char* defaultText,
                           std::array<const char*, 2> keywords = {}, bool semiOnly = false) {
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Text;
    item.control = control;
    item.defaultText = defaultText;
    item.keywords = keywords;
    item.semiOnly = semiOnly;
    return item;
}

constexpr SettingItem Code(const char* key, Options options, const char* emptyCode, const char* otherCode,
                           const char* noneCode, const char* keyword = nullptr, bool semiOnly = false) {
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Code;
    item.options = options;
    item.emptyCode = emptyCode;
    item.otherCode = otherCode;
    item.noneCode = noneCode;
    item.keywords = {keyword, nullptr};
    item.semiOnly = semiOnly;
    return item;
}

// The first key of a one-key-per-button group: "1" or empty selects button, anything else other.
constexpr SettingItem FirstButton(const char* key, Control P::*button, Control P::*other,
                                  const char* keyword = nullptr) {
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Button;
    item.control = button;
    item.options = {SettingOption{nullptr, other}, SettingOption{}, SettingOption{}};
    item.firstOfGroup = true;
    item.keywords = {keyword, nullptr};
    return item;
}

// A later key of such a group: "1" selects button; anything else changes nothing.
constexpr SettingItem Button(const char* key, Control P::*button) {
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Button;
    item.control = button;
    return item;
}

constexpr SettingItem Switch(const char* key, const char* onValue, bool P::*flag,
                             Control P::*shown = nullptr) {
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Switch;
    item.onValue = onValue;
    item.flag = flag;
    item.control = shown;
    return item;
}

constexpr SettingItem Mask(const char* key, const char* keyword) {
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Mask;
    item.keywords = {keyword, nullptr};
    return item;
}

// Transponder mask bits, and the boxes an empty or malformed value switches on.
constexpr unsigned kMaskIsoFdx = 0x0001;
constexpr unsigned kMaskIsoHdx = 0x0002;
constexpr unsigned kMaskAsk64 = 0x0008;
constexpr unsigned kMaskIsoBde = 0x0400;
constexpr unsigned kDefaultMask = kMaskIsoFdx | kMaskAsk64;
constexpr size_t kMaskDigits = 4;

// The radio groups of the data format: the main format and the sub-formats of ISO 11784 and ISO BDE.
constexpr std::array<Control P::*, 3> kMainFormat = {&P::formatHex, &P::formatIso11784, &P::formatIsoBde};
constexpr std::array<Control P::*, 3> kIso11784Format = {&P::iso11784Dec, &P::iso11784Hex,
                                                         &P::iso11784Industry};
constexpr std::array<Control P::*, 2> kIsoBdeFormat = {&P::isoBdeDec, &P::isoBdeHex};
constexpr std::array<Control P::*, 2> kBluetoothMode = {&P::bluetoothHid, &P::bluetoothSerial};

const std::array<SettingItem, 36> kTable = {
    Flag("enable_data", &P::enableData, FlagRead::OnUnlessZero, "ARD"),
    Text("data", &P::data, ""),
    Code("data_transponder_type", {{{"0", &P::type4305}, {"1", &P::type4115}, {"2", &P::typeHitagS}}}, "0",
         "0", "2"),
    Mask("transponder_type", "TRT"),
    Code("temperature_type", {{{"1", &P::tempEm4115}, {"2", &P::tempEl9265}, {"0", &P::tempNone}}}, "1", "0",
         "0", "TTYPE"),
    Flag("cdb", &P::cdb, FlagRead::OnlyOne, "CDB"),
    Code("temperature_unit", {{{"0", &P::celsius}, {"1", &P::fahrenheit}, {}}}, "0", "1", "1", "TUNIT"),
    Flag("hid", &P::hid, FlagRead::OnlyOne, "HID"),
    Text("ton", &P::ton, "03", {"TON", nullptr}),
    Text("tor", &P::tor, "05", {"TOR", nullptr}),
    Flag("vmc", &P::vmc, FlagRead::OnUnlessOther, "VMC"),
    Flag("settimedate", &P::setTimeDate, FlagRead::OnUnlessOther),
    Flag("database", &P::database, FlagRead::OnUnlessOther, "DBA"),
    Code("sout", {{{"0", &P::soutIso}, {"1", &P::soutCustom}, {}}}, "0", "1", "1", "SOUT"),
    Switch("semimode", "1", &P::semiMode),
    Flag("semi", &P::semi, FlagRead::OnUnlessOther, "SEMI", true),
    Text("carrier_id_offset", &P::carrierIdOffset, "00", {"CIDO", nullptr}, true),
    Text("carrier_id_length", &P::carrierIdLength, "00", {"CIDL", nullptr}, true),
    Code("carrier_id_format", {{{"1", &P::carrierIdAscii}, {"0", &P::carrierIdHex}, {}}}, "0", "1", "0",
         "CIDF", true),
    FirstButton("data_format_hex", &P::formatHex, &P::formatIso11784),
    Button("data_format_iso_11784", &P::formatIso11784),
    Button("data_format_iso_bde", &P::formatIsoBde),
    FirstButton("data_format_iso_11784_dec", &P::iso11784Dec, &P::iso11784Hex),
    Button("data_format_iso_11784_hex", &P::iso11784Hex),
    Button("data_format_iso_11784_ind", &P::iso11784Industry),
    FirstButton("data_format_iso_bde_dec", &P::isoBdeDec, &P::isoBdeHex),
    Button("data_format_iso_bde_hex", &P::isoBdeHex),
    Flag("bluetooth", &P::bluetooth, FlagRead::OnUnlessOther, "BT"),
    FirstButton("bluetooth_hid", &P::bluetoothHid, &P::bluetoothSerial, "BTM"),
    Button("bluetooth_serial", &P::bluetoothSerial),
    Text("pre_characters", &P::preCharacters, "000000000000", {"AP", "HP"}),
    Text("seperator_1", &P::seperator1, "20", {"AS", "HS"}),
    Text("seperator_2", &P::seperator2, "2C00", {"AD", "HD"}),
    Text("post_characters", &P::postCharacters, "0D0A", {"AT", "HT"}),
    Switch("calibration", kCalibrationCode, nullptr, &P::calibrationArea),
    Switch("fulliso", "1", &P::fullIso),
};

// The radio group a one-key-per-button row belongs to: selecting one of its buttons clears the others.
template <size_t N>
bool SelectIn(PanelState& p, const std::array<Control P::*, N>& group, Control P::*button) {
    bool member = false;
    for (Control P::*c : group) {
        member = member || c == button;
    }
    if (!member) {
        return false;
    }
    for (Control P::*c : group) {
        (p.*c).checked = c == button;
    }
    return true;
}

void SelectButton(PanelState& p, Control P::*button) {
    SelectIn(p, kMainFormat, button) || SelectIn(p, kIso11784Format, button) ||
        SelectIn(p, kIsoBdeFormat, button) || SelectIn(p, kBluetoothMode, button);
}

// Selects the option of a code group whose code is code, clearing the group's other buttons.
void SelectCode(PanelState& p, const SettingItem& item, std::string_view code) {
    for (const SettingOption& option : item.options) {
        if (option.control != nullptr) {
            (p.*option.control).checked = code == option.code;
        }
    }
}

std::optional<unsigned> ParseMask(const std::string& value) {
    if (value.size() != kMaskDigits) {
        return std::nullopt;
    }
    return ParseUpperHex(value);
}

} // namespace

const std::array<SettingItem, 36>& SettingsTable() {
    return kTable;
}

const SettingItem* FindSetting(std::string_view key) {
    for (const SettingItem& item : kTable) {
        if (key == item.key) {
            return &item;
        }
    }
    return nullptr;
}

const SettingItem* SettingSentBy(std::string_view keyword) {
    for (const SettingItem& item : kTable) {
        for (const char* k : item.keywords) {
            if (k != nullptr && keyword == k) {
                return &item;
            }
        }
    }
    return nullptr;
}

std::string SettingValue(const PanelState& p, const SettingItem& item) {
    switch (item.kind) {
    case SettingKind::Flag:
    case SettingKind::Button:
        return (p.*item.control).checked ? "1" : "0";
    case SettingKind::Text:
        return (p.*item.control).text;
    case SettingKind::Code:
        for (const SettingOption& option : item.options) {
            if (option.control != nullptr && (p.*option.control).checked) {
                return option.code;
            }
        }
        return item.noneCode;
    case SettingKind::Mask:
        return HexNumber(TransponderMask(p), kMaskDigits);
    case SettingKind::Switch:
        break;
    }
    return {};
}

void ApplySetting(PanelState& p, const SettingItem& item, const std::string& value) {
    switch (item.kind) {
    case SettingKind::Flag: {
        bool on = false;
        switch (item.flagRead) {
        case FlagRead::OnUnlessZero:
            on = value != "0";
            break;
        case FlagRead::OnlyOne:
            on = value == "1";
            break;
        case FlagRead::OnUnlessOther:
            on = value.empty() || value == "1";
            break;
        }
        (p.*item.control).checked = on;
        return;
    }
    case SettingKind::Text:
        (p.*item.control).text = value.empty() ? item.defaultText : value;
        return;
    case SettingKind::Code: {
        bool known = false;
        for (const SettingOption& option : item.options) {
            known = known || (option.code != nullptr && value == option.code);
        }
        SelectCode(p, item, value.empty() ? item.emptyCode : (known ? value : item.otherCode));
        return;
    }
    case SettingKind::Button:
        if (value == "1" || (item.firstOfGroup && value.empty())) {
            SelectButton(p, item.control);
        } else if (item.firstOfGroup) {
            SelectButton(p, item.options[0].control);
        }
        return;
    case SettingKind::Mask: {
        const unsigned mask = ParseMask(value).value_or(kDefaultMask);
        p.isoFdx.checked = (mask & kMaskIsoFdx) != 0;
        p.isoHdx.checked = (mask & kMaskIsoHdx) != 0;
        p.ask64.checked = (mask & kMaskAsk64) != 0;
        p.isoBde.checked = (mask & kMaskIsoBde) != 0;
        return;
    }
    case SettingKind::Switch: {
        const bool on = value == item.onValue;
        if (item.flag != nullptr) {
            p.*item.flag = on;
        } else {
            (p.*item.control).visible = on;
        }
        return;
    }
    }
}

} // namespace ostrel
