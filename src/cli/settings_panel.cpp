/*
 * Builds the panel state a reader subcommand works on from a settings file, or from standard input
 * when the path is "-". Each refusal is written to stderr before it is returned, tagged by InStep
 * with the load-settings step and the path (or "-").
 */
#include "cli/settings_panel.h"

#include "cli/output_lines.h"
#include "cli/reader_checks.h"
#include "cli/standard_streams.h"
#include "platform/ini_file.h"
#include "settings/settings_file.h"

#include <filesystem>

namespace ostrel::cli {

Result<PanelState> LoadPanel(const std::string& settingsPath, bool allowMissing) {
    PanelState panel;
    std::string path = settingsPath;
    if (IsStandardStream(path)) {
        auto text = ReadStandardInput(kMaxIniFileBytes);
        std::string refusal;
        if (!text) {
            refusal = "cannot read the settings from standard input: " + text.error().text;
        } else if (!HasSettingsSection(*text)) {
            refusal = "standard input holds no settings file: it has no [settings] section";
        }
        if (!refusal.empty()) {
            ErrLine("ostrel: " + refusal);
            // A failed read keeps its system code, while text that only lacks a [settings] section
            // fails with code 0.
            return InStep(Error(text ? 0 : text.error().code, refusal), kStepLoadSettings, {}, "-");
        }
        LoadSettingsText(panel, *text);
        return panel;
    }
    if (path.empty()) {
        std::error_code error;
        // The error code is not checked: if the working directory cannot be read, current_path
        // yields an empty path and the settings path is built from that.
        path = SettingsFilePath(std::filesystem::current_path(error).string());
    }
    if (const std::string refusal = SettingsFileRefusal(path, allowMissing); !refusal.empty()) {
        ErrLine("ostrel: " + refusal);
        return InStep(Error(0, refusal), kStepLoadSettings, {}, path);
    }
    if (const Status loaded = LoadSettings(panel, path); !loaded) {
        const Error failed =
            InStep(loaded.error(), kStepLoadSettings, "Cannot read the settings file " + path, path);
        ErrLine(Describe(failed, ": "));
        return failed;
    }
    return panel;
}

} // namespace ostrel::cli
