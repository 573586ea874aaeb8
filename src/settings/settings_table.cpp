/*
 * Defines the settings table as one constant array, built with constexpr helpers that fill only
 * the fields each kind uses. SettingValue turns the panel's state into a row's stored text, and
 * ApplySetting turns stored text back into control state. Radio groups are reached through
 * ChoiceGroup function pointers, so groups of different enums share one path. Lookups by key or by
 * setup keyword scan the table in order and return the first match.
 */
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

// A flag row has at most one keyword; the second slot stays nullptr, which SettingSentBy skips.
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

// A text row may list two setup keywords, and either one finds the same row through SettingSentBy.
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

// emptyCode and otherCode must each be one of the options' codes, because ApplySetting
// dereferences the option found for otherCode without checking it for null.
constexpr SettingItem Code(const char* key, ChoiceGroup group, Options options, const char* emptyCode,
                           const char* otherCode, const char* keyword = nullptr, bool semiOnly = false) {
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Code;
    item.group = group;
    item.options = options;
    item.emptyCode = emptyCode;
    item.otherCode = otherCode;
    item.keywords = {keyword, nullptr};
    item.semiOnly = semiOnly;
    return item;
}

// The first key of a one-key-per-button group: "1" or empty selects button, anything else other.
template <class E>
constexpr SettingItem FirstButton(const char* key, ChoiceGroup group, E button, E other,
                                  const char* keyword = nullptr) {
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Button;
    item.group = group;
    // options[1] holds other, which ApplySetting selects for any value but "1" or empty;
    // options[2] stays empty.
    item.options = {SettingOption{nullptr, static_cast<int>(button)},
                    SettingOption{nullptr, static_cast<int>(other)}, SettingOption{}};
    item.firstOfGroup = true;
    item.keywords = {keyword, nullptr};
    return item;
}

// A later key of such a group: "1" selects button; anything else changes nothing.
template <class E> constexpr SettingItem Button(const char* key, ChoiceGroup group, E button) {
    // firstOfGroup stays false, so a value other than "1" leaves the group as the earlier keys set
    // it. This is why these keys must be read in table order.
    SettingItem item;
    item.key = key;
    item.kind = SettingKind::Button;
    item.group = group;
    item.options = {SettingOption{nullptr, static_cast<int>(button)}, SettingOption{}, SettingOption{}};
    return item;
}

// A code and the button of its group it selects.
template <class E> constexpr SettingOption Is(const char* code, E button) {
    return {code, static_cast<int>(button)};
}

// With a null flag, shown is used instead: the switch sets that control's visibility, as the
// calibration row does.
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

// The row has no control. ApplySetting sets the four boxes directly, and SettingValue reads them
// back through TransponderMask.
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
// 0x0001 | 0x0008 = 0x0009: ISO FDX and ASK64 on, HDX and BDE off.
constexpr unsigned kDefaultMask = kMaskIsoFdx | kMaskAsk64;
constexpr size_t kMaskDigits = 4;

// The order matters. For a Button group the first key sets a default and each later "1" overrides
// it, so the last "1" wins. semimode comes before the semiOnly rows, so p.semiMode is already set
// when LoadSettingsText checks it. The array's 36 must match the row count.
const std::array<SettingItem, 36> kTable = {
    Flag("enable_data", &P::enableData, FlagRead::OnUnlessZero, "ARD"),
    Text("data", &P::data, ""),
    Code("data_transponder_type", GroupOf<&P::tagType>(),
         {Is("0", TagType::Em4305), Is("1", TagType::Em4115), Is("2", TagType::HitagS)}, "0", "0"),
    Mask("transponder_type", "TRT"),
    Code("temperature_type", GroupOf<&P::temperatureType>(),
         {Is("1", TemperatureType::Em4115), Is("2", TemperatureType::El9265), Is("0", TemperatureType::None)},
         "1", "0", "TTYPE"),
    Flag("cdb", &P::cdb, FlagRead::OnlyOne, "CDB"),
    Code("temperature_unit", GroupOf<&P::temperatureUnit>(),
         {Is("0", TemperatureUnit::Celsius), Is("1", TemperatureUnit::Fahrenheit), {}}, "0", "1", "TUNIT"),
    Flag("hid", &P::hid, FlagRead::OnlyOne, "HID"),
    Text("ton", &P::ton, "03", {"TON", nullptr}),
    Text("tor", &P::tor, "05", {"TOR", nullptr}),
    Flag("vmc", &P::vmc, FlagRead::OnUnlessOther, "VMC"),
    Flag("settimedate", &P::setTimeDate, FlagRead::OnUnlessOther),
    Flag("database", &P::database, FlagRead::OnUnlessOther, "DBA"),
    Code("sout", GroupOf<&P::serialOutput>(), {Is("0", SerialOutput::Iso), Is("1", SerialOutput::Custom), {}},
         "0", "1", "SOUT"),
    Switch("semimode", "1", &P::semiMode),
    Flag("semi", &P::semi, FlagRead::OnUnlessOther, "SEMI", true),
    Text("carrier_id_offset", &P::carrierIdOffset, "00", {"CIDO", nullptr}, true),
    Text("carrier_id_length", &P::carrierIdLength, "00", {"CIDL", nullptr}, true),
    Code("carrier_id_format", GroupOf<&P::carrierIdFormat>(),
         {Is("1", CarrierIdFormat::Ascii), Is("0", CarrierIdFormat::Hex), {}}, "0", "1", "CIDF", true),
    FirstButton("data_format_hex", GroupOf<&P::dataFormat>(), DataFormat::Hex, DataFormat::Iso11784),
    Button("data_format_iso_11784", GroupOf<&P::dataFormat>(), DataFormat::Iso11784),
    Button("data_format_iso_bde", GroupOf<&P::dataFormat>(), DataFormat::IsoBde),
    FirstButton("data_format_iso_11784_dec", GroupOf<&P::iso11784Format>(), Iso11784Format::Dec,
                Iso11784Format::Hex),
    Button("data_format_iso_11784_hex", GroupOf<&P::iso11784Format>(), Iso11784Format::Hex),
    Button("data_format_iso_11784_ind", GroupOf<&P::iso11784Format>(), Iso11784Format::Industry),
    FirstButton("data_format_iso_bde_dec", GroupOf<&P::isoBdeFormat>(), IsoBdeFormat::Dec, IsoBdeFormat::Hex),
    Button("data_format_iso_bde_hex", GroupOf<&P::isoBdeFormat>(), IsoBdeFormat::Hex),
    Flag("bluetooth", &P::bluetooth, FlagRead::OnUnlessOther, "BT"),
    FirstButton("bluetooth_hid", GroupOf<&P::bluetoothMode>(), BluetoothMode::Hid, BluetoothMode::Serial,
                "BTM"),
    Button("bluetooth_serial", GroupOf<&P::bluetoothMode>(), BluetoothMode::Serial),
    Text("pre_characters", &P::preCharacters, "000000000000", {"AP", "HP"}),
    Text("seperator_1", &P::seperator1, "20", {"AS", "HS"}),
    Text("seperator_2", &P::seperator2, "2C00", {"AD", "HD"}),
    Text("post_characters", &P::postCharacters, "0D0A", {"AT", "HT"}),
    Switch("calibration", kCalibrationCode, nullptr, &P::calibrationArea),
    Switch("fulliso", "1", &P::fullIso),
};

// The option of a code group stored as code; nullptr for a code the group does not know.
const SettingOption* OptionOf(const SettingItem& item, std::string_view code) {
    for (const SettingOption& option : item.options) {
        if (option.code != nullptr && code == option.code) {
            return &option;
        }
    }
    return nullptr;
}

// The length is checked first, so "9" or "00009" fall back to the default mask; ParseUpperHex
// decides whether the digits themselves are valid.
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

// This is an exact, case-sensitive comparison; each key appears once in the table.
const SettingItem* FindSetting(std::string_view key) {
    for (const SettingItem& item : kTable) {
        if (key == item.key) {
            return &item;
        }
    }
    return nullptr;
}

// Each keyword appears on one row of the table, so the first match is the only one.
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
        return (p.*item.control).checked ? "1" : "0";
    case SettingKind::Button:
        // The row writes "1" only when the group's selection is its own button.
        return item.group.selected(p) == item.options[0].button ? "1" : "0";
    case SettingKind::Text:
        return (p.*item.control).text;
    // The row writes the code of the selected button. A selection that no option names falls to
    // the break and writes an empty value, which loads back as emptyCode.
    case SettingKind::Code: {
        const int selected = item.group.selected(p);
        for (const SettingOption& option : item.options) {
            if (option.code != nullptr && option.button == selected) {
                return option.code;
            }
        }
        break;
    }
    case SettingKind::Mask:
        // HexNumber writes the mask with kMaskDigits digits, the length ParseMask requires when it
        // is read back.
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
        // The three readings differ only on empty and unexpected values. For empty, OnUnlessZero
        // and OnUnlessOther give on and OnlyOne gives off. For "2", OnUnlessZero gives on and the
        // other two give off.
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
    // Example with temperature_type: empty stands for "1" and selects Em4115, and "2" selects
    // El9265. An unknown "9" finds no option and falls to otherCode "0", which selects None.
    case SettingKind::Code: {
        const SettingOption* chosen =
            OptionOf(item, value.empty() ? std::string_view(item.emptyCode) : value);
        item.group.select(p, (chosen != nullptr ? chosen : OptionOf(item, item.otherCode))->button);
        return;
    }
    case SettingKind::Button:
        // Example for the data format group, read in order: data_format_hex "0" selects Iso11784,
        // then data_format_iso_bde "1" selects IsoBde. If every key in the group is empty, Hex
        // stays, chosen by the first key.
        if (value == "1" || (item.firstOfGroup && value.empty())) {
            item.group.select(p, item.options[0].button);
        } else if (item.firstOfGroup) {
            item.group.select(p, item.options[1].button);
        }
        return;
    case SettingKind::Mask: {
        // Any value that is not four hex digits gives kDefaultMask, so a missing key turns ISO FDX
        // and ASK64 on.
        const unsigned mask = ParseMask(value).value_or(kDefaultMask);
        p.isoFdx.checked = (mask & kMaskIsoFdx) != 0;
        p.isoHdx.checked = (mask & kMaskIsoHdx) != 0;
        p.ask64.checked = (mask & kMaskAsk64) != 0;
        p.isoBde.checked = (mask & kMaskIsoBde) != 0;
        return;
    }
    case SettingKind::Switch: {
        // The value must match onValue exactly: calibration turns on only for its code, and an
        // empty or missing switch is off.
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
