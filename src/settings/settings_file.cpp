// Reading and writing the settings file over the settings table. Each key is read in the table's
// order and applied to its control at once; later keys of a radio group may override earlier ones,
// which is what makes the one-key-per-button groups (data format, Bluetooth mode) come back as they
// were written.
#include "settings/settings_file.h"

#include "base/text.h"
#include "panel/panel_rules.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "settings/settings_table.h"

namespace ostrel {

namespace {

// Looks keys up in the file's text as GetPrivateProfileString would, cut to the same buffer.
std::string ReadKey(const IniDocument& document, const char* key) {
    std::string value = document.Find(kSettingsSection, key).value_or(std::string());
    if (value.size() > kProfileBufferChars - 1) {
        value.resize(kProfileBufferChars - 1);
    }
    return value;
}

} // namespace

std::string SettingsFilePath(const std::string& startDirectory) {
    if (startDirectory.empty() || startDirectory.back() == '/') {
        return startDirectory + kSettingsFileName;
    }
    return startDirectory + "/" + kSettingsFileName;
}

void LoadSettingsText(PanelState& p, std::string_view text) {
    const IniDocument document(text);
    for (const SettingItem& item : SettingsTable()) {
        // The SEMI keys are only read while the group is revealed; otherwise the controls keep their
        // template state and are written back as such.
        if (item.semiOnly && !p.semiMode) {
            continue;
        }
        ApplySetting(p, item, ReadKey(document, item.key));
    }
    if (!p.semiMode) {
        p.semi.checked = false;
    }
    ApplyLoadRules(p, p.calibrationArea.visible);
}

PanelState DefaultPanel() {
    PanelState panel;
    LoadSettingsText(panel, {});
    return panel;
}

Status LoadSettings(PanelState& p, const std::string& path) {
    // A file that cannot be read loads as an empty one (the defaults); the caller learns why.
    auto text = ReadIniFile(path);
    LoadSettingsText(p, text ? std::string_view(*text) : std::string_view());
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
    for (const SettingItem& item : SettingsTable()) {
        if (item.kind != SettingKind::Switch) {
            *text = IniUpdate(*text, kSettingsSection, item.key, SettingValue(p, item));
        }
    }
    return WriteFileAtomic(path, *text);
}

bool HasSettingsSection(std::string_view text) {
    const IniDocument document(text);
    for (const IniDocument::Line& line : document.Lines()) {
        if (line.kind == IniDocument::Line::Kind::Section && EqualNoCase(line.name, kSettingsSection)) {
            return true;
        }
    }
    return false;
}

} // namespace ostrel
