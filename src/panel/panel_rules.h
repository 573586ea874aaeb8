// The panel's enable rules and the corrections of its four numeric fields. The corrections only
// compute: the caller pulls the controls, shows the message (if any) before the corrected text appears,
// stores the text and pushes the controls. The setup sequence checks the fields in kCheckedFields order.
#pragma once

#include "panel/panel_state.h"
#include "platform/host.h"

#include <optional>
#include <string>

namespace ostrel {

// What checking a field leaves: its corrected text (always two digits) and, when the value typed was
// out of range, the message that explains the correction. A value the rules clamp silently (a carrier
// ID field whose pair still fits) has no message.
struct FieldCorrection {
    std::string text;
    std::optional<std::string> message;

    bool operator==(const FieldCorrection&) const = default;
};

// Fields are read as the reader's tools always have: underscores dropped, leading blanks, a sign and
// the digits up to the first non-digit; text without digits reads as 0.
// Switch off time, x10 s: 1 to 20.
FieldCorrection CorrectSwitchOffTime(const std::string& text);
// Reading time, s: 1 to 25.
FieldCorrection CorrectReadingTime(const std::string& text);
// Carrier ID offset 0 to 15; offset plus length above 16 resets the offset to 0 with a message.
FieldCorrection CorrectCarrierIdOffset(const std::string& offsetText, const std::string& lengthText);
// Carrier ID length 1 to 16; offset plus length above 16 resets the length to 1 with a message.
FieldCorrection CorrectCarrierIdLength(const std::string& lengthText, const std::string& offsetText);

// The four checked fields, and the order in which the setup sequence checks them before it sends.
enum class CheckedField { SwitchOffTime, ReadingTime, CarrierIdOffset, CarrierIdLength };
inline constexpr CheckedField kCheckedFields[] = {CheckedField::SwitchOffTime, CheckedField::ReadingTime,
                                                  CheckedField::CarrierIdOffset,
                                                  CheckedField::CarrierIdLength};
// The panel control that holds field.
Control& CheckedFieldControl(PanelState& panel, CheckedField field);
// The correction of field from the panel's current texts (the carrier ID fields read their pair).
FieldCorrection CorrectField(const PanelState& panel, CheckedField field);

void OnClickedSemi(PanelState& panel, DialogHost& host);
void OnClickedBluetooth(PanelState& panel, DialogHost& host);
void OnClickedFormatHex(PanelState& panel, DialogHost& host);
void OnClickedFormatIso11784(PanelState& panel, DialogHost& host);
void OnClickedFormatIsoBde(PanelState& panel, DialogHost& host);

// The visibility and enable rules applied after the settings file was loaded: the SEMI mode group
// with the SEMI-mode flag, the fulliso controls, the calibration area as calibrationShown says, and the
// enable states that the click handlers would leave.
void ApplyLoadRules(PanelState& panel, bool calibrationShown);

// The transponder mask of the four check boxes.
unsigned TransponderMask(const PanelState& panel);

} // namespace ostrel
