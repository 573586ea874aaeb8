// Placeholder bodies until the panel rules land.
#include "panel/panel_rules.h"

namespace ostrel {

void ValidateSwitchOffTime(PanelState&, DialogHost&) {}
void ValidateReadingTime(PanelState&, DialogHost&) {}
void ValidateCarrierIdOffset(PanelState&, DialogHost&) {}
void ValidateCarrierIdLength(PanelState&, DialogHost&) {}
void OnClickedSemi(PanelState&, DialogHost&) {}
void OnClickedBluetooth(PanelState&, DialogHost&) {}
void OnClickedFormatHex(PanelState&, DialogHost&) {}
void OnClickedFormatIso11784(PanelState&, DialogHost&) {}
void OnClickedFormatIsoBde(PanelState&, DialogHost&) {}
unsigned TransponderMask(const PanelState& panel) {
    return (panel.isoFdx.checked ? 0x0001u : 0u) | (panel.isoHdx.checked ? 0x0002u : 0u) |
           (panel.isoBde.checked ? 0x0400u : 0u) | (panel.ask64.checked ? 0x0008u : 0u);
}

} // namespace ostrel
