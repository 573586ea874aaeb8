// The panel's enable rules and the corrections of its four numeric fields.
#include "panel/panel_rules.h"

#include "base/messages.h"
#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <string>

namespace ostrel {

namespace {

constexpr int kSwitchOffMin = 1; // x10 seconds
constexpr int kSwitchOffMax = 20;
constexpr int kReadingMin = 1; // seconds
constexpr int kReadingMax = 25;
// 15 leaves room for the shortest length within the 16 characters: 15 + 1 = 16.
constexpr int kCarrierIdOffsetMax = 15;
constexpr int kCarrierIdLengthMin = 1;
constexpr int kCarrierIdTotal = 16; // offset + length must fit the 16 characters of the tag data

// Reads a field as the reader firmware's tools always have: underscores (left over from an input
// mask) are dropped, then leading blanks, an optional sign and the digits up to the first non-digit.
// Text without leading digits reads as 0; values beyond int saturate rather than wrap.
int ReadNumber(const std::string& text) {
    // Works on a copy with every underscore removed, so "1_5" reads as 15 and a mask's trailing
    // "__" never stops the digits early.
    std::string s;
    std::copy_if(text.begin(), text.end(), std::back_inserter(s), [](char c) { return c != '_'; });
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        // Capping at INT_MAX + 1 keeps the long long from overflowing on a long run of digits, and
        // still lets "-2147483648" negate to exactly INT_MIN; the clamp below turns a positive cap
        // back into INT_MAX.
        value = std::min(value * 10 + (s[i] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    // Example: "  -12ab" reads as -12, and "abc" or "" reads as 0 because no digit follows.
    value = negative ? -value : value;
    return static_cast<int>(
        std::clamp(value, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

std::string TwoDigits(int v) {
    char buf[16];
    // "%02i" pads to at least two digits, so 5 becomes "05". Only a range limit or a value already
    // in range reaches here, at most 25, so the text stays two characters.
    std::snprintf(buf, sizeof buf, "%02i", v);
    return buf;
}

// Clamps one range field into lo..hi; a value outside the range is explained by message.
FieldCorrection CorrectRange(const std::string& text, int lo, int hi, const char* message) {
    const int v = ReadNumber(text);
    // Example with the reading time: "abc" reads as 0, which is below 1, so the text becomes "01"
    // with the message. "3_0" reads as 30, which is above 25, so it becomes "25".
    if (v < lo || v > hi) {
        return {TwoDigits(v < lo ? lo : hi), message};
    }
    return {TwoDigits(v), std::nullopt};
}

// Only the flags change; the views show them once the caller pushes the controls.
void SetEnabled(std::initializer_list<Control*> controls, bool enabled) {
    for (Control* c : controls) {
        c->enabled = enabled;
    }
}

void EnableIso11784Sub(PanelState& p, bool enabled) {
    SetEnabled({&p.iso11784Dec, &p.iso11784Hex, &p.iso11784Industry}, enabled);
}

void EnableIsoBdeSub(PanelState& p, bool enabled) {
    SetEnabled({&p.isoBdeDec, &p.isoBdeHex}, enabled);
}

void EnableCarrierId(PanelState& p, bool enabled) {
    SetEnabled({&p.carrierIdOffset, &p.carrierIdLength, &p.carrierIdAscii, &p.carrierIdHex}, enabled);
}

// The controls that SEMI mode takes over: the reader ignores them while it outputs carrier IDs.
void EnableSemiExcluded(PanelState& p, bool enabled) {
    SetEnabled({&p.isoFdx, &p.isoBde, &p.ask64, &p.isoHdx, &p.tempNone, &p.tempEm4115, &p.tempEl9265, &p.cdb,
                &p.celsius, &p.fahrenheit},
               enabled);
}

// The main data format rule: the three main buttons enabled, sub-formats only for the selected one.
void ApplyDataFormatRule(PanelState& p) {
    // Each sub-format group is enabled only while its main format is the selected one, and
    // disabled otherwise; Hex has no sub-format group.
    SetEnabled({&p.formatHex, &p.formatIso11784, &p.formatIsoBde}, true);
    EnableIso11784Sub(p, p.dataFormat.Is(DataFormat::Iso11784));
    EnableIsoBdeSub(p, p.dataFormat.Is(DataFormat::IsoBde));
}

} // namespace

FieldCorrection CorrectSwitchOffTime(const std::string& text) {
    return CorrectRange(text, kSwitchOffMin, kSwitchOffMax, kMsgSwitchOffRange);
}

FieldCorrection CorrectReadingTime(const std::string& text) {
    return CorrectRange(text, kReadingMin, kReadingMax, kMsgReadingTimeRange);
}

FieldCorrection CorrectCarrierIdOffset(const std::string& offsetText, const std::string& lengthText) {
    // Length is held as a long long, so offset + length is summed in 64 bits and cannot overflow
    // even when both texts saturate.
    const long long length = ReadNumber(lengthText);
    const int offset = ReadNumber(offsetText);
    // Example: offset "10" with length "08" sums to 18, above 16, so the offset resets to "00"
    // with the message.
    if (offset + length > kCarrierIdTotal) {
        return {TwoDigits(0), kMsgCarrierIdOffsetRange};
    }
    // A pair that fits is clamped silently: offset "-3" with length "05" sums to 2, and the offset
    // is shown as "00" with no message.
    return {TwoDigits(std::clamp(offset, 0, kCarrierIdOffsetMax)), std::nullopt};
}

FieldCorrection CorrectCarrierIdLength(const std::string& lengthText, const std::string& offsetText) {
    const int length = ReadNumber(lengthText);
    const long long offset = ReadNumber(offsetText);
    // Example: length "12" with offset "06" sums to 18, so the length resets to "01" with the
    // message.
    if (offset + length > kCarrierIdTotal) {
        return {TwoDigits(kCarrierIdLengthMin), kMsgCarrierIdLengthRange};
    }
    // Length "00" with offset "03" sums to 3, which fits, so the length is clamped silently up to
    // "01".
    return {TwoDigits(std::clamp(length, kCarrierIdLengthMin, kCarrierIdTotal)), std::nullopt};
}

Control& CheckedFieldControl(PanelState& panel, CheckedField field) {
    switch (field) {
    case CheckedField::SwitchOffTime:
        return panel.ton;
    case CheckedField::ReadingTime:
        return panel.tor;
    case CheckedField::CarrierIdOffset:
        return panel.carrierIdOffset;
    case CheckedField::CarrierIdLength:
        return panel.carrierIdLength;
    }
    return panel.ton; // not reached: every field is handled above
}

FieldCorrection CorrectField(const PanelState& panel, CheckedField field) {
    switch (field) {
    case CheckedField::SwitchOffTime:
        return CorrectSwitchOffTime(panel.ton.text);
    case CheckedField::ReadingTime:
        return CorrectReadingTime(panel.tor.text);
    case CheckedField::CarrierIdOffset:
        // Each carrier ID field reads the other's current text. When the caller stores the
        // offset's correction before checking the length, as kCheckedFields orders, the length is
        // judged against the corrected offset.
        return CorrectCarrierIdOffset(panel.carrierIdOffset.text, panel.carrierIdLength.text);
    case CheckedField::CarrierIdLength:
        return CorrectCarrierIdLength(panel.carrierIdLength.text, panel.carrierIdOffset.text);
    }
    return {}; // not reached: every field is handled above
}

void OnClickedSemi(PanelState& panel, DialogHost& host) {
    // Pulls the controls first, so semi.checked and dataFormat hold what the user has just set.
    host.UpdateData(true);
    const bool on = panel.semi.checked;
    // The carrier ID controls follow SEMI, and the controls SEMI takes over move the opposite way.
    EnableCarrierId(panel, on);
    EnableSemiExcluded(panel, !on);
    // With SEMI on, the whole data format group is locked, sub-formats included, whatever was
    // selected.
    if (on) {
        SetEnabled({&panel.formatHex, &panel.formatIso11784, &panel.formatIsoBde}, false);
        EnableIso11784Sub(panel, false);
        EnableIsoBdeSub(panel, false);
    } else {
        // Sub-formats of an unselected main format keep whatever state they had (disabled).
        SetEnabled({&panel.formatHex, &panel.formatIso11784, &panel.formatIsoBde}, true);
        // Only the selected main format gets its sub-formats back.
        if (panel.dataFormat.Is(DataFormat::Iso11784)) {
            EnableIso11784Sub(panel, true);
        }
        if (panel.dataFormat.Is(DataFormat::IsoBde)) {
            EnableIsoBdeSub(panel, true);
        }
    }
    // Pushes the new enable states out to the views.
    host.UpdateData(false);
}

void OnClickedBluetooth(PanelState& panel, DialogHost& host) {
    host.UpdateData(true);
    SetEnabled({&panel.bluetoothHid, &panel.bluetoothSerial}, panel.bluetooth.checked);
    host.UpdateData(false);
}

void OnClickedFormatHex(PanelState& panel, DialogHost& host) {
    host.UpdateData(true);
    // Hex has no sub-formats, so both sub-format groups go disabled.
    EnableIso11784Sub(panel, false);
    EnableIsoBdeSub(panel, false);
    host.UpdateData(false);
}

void OnClickedFormatIso11784(PanelState& panel, DialogHost& host) {
    host.UpdateData(true);
    EnableIso11784Sub(panel, true);
    EnableIsoBdeSub(panel, false);
    host.UpdateData(false);
}

void OnClickedFormatIsoBde(PanelState& panel, DialogHost& host) {
    host.UpdateData(true);
    EnableIso11784Sub(panel, false);
    EnableIsoBdeSub(panel, true);
    host.UpdateData(false);
}

void ApplyLoadRules(PanelState& panel, bool calibrationShown) {
    panel.semiGroup.visible = panel.semiMode;
    for (Control* c : {&panel.semi, &panel.carrierIdOffset, &panel.carrierIdLength, &panel.carrierIdAscii,
                       &panel.carrierIdHex}) {
        c->visible = panel.semiMode;
    }
    // Without the SEMI-mode flag, the hidden box is cleared first. A SEMI setting from the file
    // then cannot lock the format group, and EnableCarrierId below reads the cleared value.
    if (!panel.semiMode) {
        panel.semi.checked = false;
    }
    EnableCarrierId(panel, panel.semi.checked);
    if (panel.semi.checked) {
        EnableSemiExcluded(panel, false);
        SetEnabled({&panel.formatHex, &panel.formatIso11784, &panel.formatIsoBde}, false);
        EnableIso11784Sub(panel, false);
        EnableIsoBdeSub(panel, false);
    } else {
        EnableSemiExcluded(panel, true);
        // Unlike OnClickedSemi's unchecked branch, this also disables the unselected sub-format
        // groups.
        ApplyDataFormatRule(panel);
    }
    // The HID and serial buttons follow the bluetooth box as OnClickedBluetooth leaves them;
    // bluetoothMode keeps its selection.
    SetEnabled({&panel.bluetoothHid, &panel.bluetoothSerial}, panel.bluetooth.checked);
    panel.calibrationArea.visible = calibrationShown;
    for (Control* c : {&panel.currentTemperature, &panel.newTemperature, &panel.calibrationPage,
                       &panel.fineTrim, &panel.coarseTrim}) {
        c->visible = calibrationShown;
    }
    for (Control* c : {&panel.setTimeDate, &panel.database, &panel.readDb, &panel.saveDb, &panel.deleteDb}) {
        c->visible = panel.fullIso;
    }
}

unsigned TransponderMask(const PanelState& panel) {
    // Each checked box ORs in its own bit. For example, isoFdx and isoBde give 0x0001 | 0x0400 =
    // 0x0401, and no boxes checked give 0.
    return (panel.isoFdx.checked ? 0x0001u : 0u) | (panel.isoHdx.checked ? 0x0002u : 0u) |
           (panel.isoBde.checked ? 0x0400u : 0u) | (panel.ask64.checked ? 0x0008u : 0u);
}

} // namespace ostrel
