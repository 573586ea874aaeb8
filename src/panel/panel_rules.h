// The panel's enable rules and the four range validators. The setup sequence runs the validators in
// the order switch off time, reading time, carrier ID offset, carrier ID length before it sends.
#pragma once

#include "panel/panel_state.h"
#include "platform/host.h"

namespace ostrel {

void ValidateSwitchOffTime(PanelState& panel, DialogHost& host);
void ValidateReadingTime(PanelState& panel, DialogHost& host);
void ValidateCarrierIdOffset(PanelState& panel, DialogHost& host);
void ValidateCarrierIdLength(PanelState& panel, DialogHost& host);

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
