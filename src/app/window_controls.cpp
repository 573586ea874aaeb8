#include "app/window_controls.h"

#include <iterator>

namespace ostrel {

namespace {

// The Win32 IDs are those of src/win32gui/resource.h; the Win32 window checks each row against its
// resources; the Win32 driver finds each control by it and fails a step whose control is missing.
constexpr WindowControlRow kRows[] = {
    {"port-list", "portList", 1001, false},
    {"config", "config", 1002, false},
    {"command", "command", 1003, false},
    {"send", "sendCmd", 1004, false},
    {"receive", "receiveWindow", 1009, false},
    {"status", "linkStatus", 1013, false},
    {"connect", "connect", 1017, false},
    {"data", "tagData", 1102, false},
    {"program-tag", "programTag", 1107, false},
    {"setup", "setupOstrel", 1108, false},
    {"read-db", "readDb", 1227, false},
    {"save-db", "saveDb", 1228, false},
    {"delete-db", "deleteDb", 1229, false},
    {"check-calibration", "checkCalibration", 1241, false},
    {"update-menu", "updateMenu", 2001, true},
    {"timestamps-menu", "timestamps", 2010, true},
    {"find-menu", "find", 2012, true},
    {"find-text", "findText", 1152, false}, // edt1: the search field of the system's Find dialog
    {"select-file", "selectFile", 3000, false},
    {"file-title", "fileTitle", 3001, false},
    {"update-status", "status", 3010, false},
    {"progress", "progress", 3011, false},
    {"update-reader", "updateReader", 3014, false},
    {"cancel-close", "cancelClose", 3015, false},
    {"port-baud", "portBaud", 3200, false},
    {"about-menu", "about", 2000, true},
    {"service-switches", "serviceSwitches", 3104, false}, // the About box's list of service switches
};

constexpr bool UniqueNames() {
    for (size_t i = 0; i < std::size(kRows); ++i) {
        for (size_t j = i + 1; j < std::size(kRows); ++j) {
            if (std::string_view(kRows[i].name) == kRows[j].name ||
                std::string_view(kRows[i].objectName) == kRows[j].objectName ||
                kRows[i].win32Id == kRows[j].win32Id) {
                return false;
            }
        }
    }
    return true;
}
static_assert(UniqueNames(), "each control has its own name, object name and ID");

// Win32 virtual-key codes (winuser.h); a letter's code is its upper-case character. The Alt keys are
// the access letters of Config, Connect and Disconnect.
constexpr ScenarioKeyRow kKeys[] = {
    {"Return", 0x0D, false},    {"Escape", 0x1B, false}, {"Tab", 0x09, false}, {"F3", 0x72, false},
    {"Backspace", 0x08, false}, {"Alt+C", 'C', true},    {"Alt+O", 'O', true}, {"Alt+T", 'T', true},
};

} // namespace

std::span<const WindowControlRow> WindowControls() {
    return kRows;
}

std::optional<WindowControlRow> FindWindowControl(std::string_view name) {
    for (const WindowControlRow& row : kRows) {
        if (name == row.name) {
            return row;
        }
    }
    return std::nullopt;
}

std::optional<ScenarioKeyRow> FindScenarioKey(std::string_view name) {
    for (const ScenarioKeyRow& row : kKeys) {
        if (name == row.name) {
            return row;
        }
    }
    return std::nullopt;
}

} // namespace ostrel
