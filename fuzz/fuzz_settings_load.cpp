// Loading the settings file: a hand-edited file may hold anything.
#include "panel/panel_state.h"
#include "settings/settings_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once per process from its id, so fuzzing processes running side by side write separate
    // files.
    static const std::string path = "/tmp/ostrel-fuzz-settings-" + std::to_string(::getpid()) + ".ini";
    // LoadSettings reads from a path, so the input is written there first; a file that cannot be
    // opened is left as it was.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // A fresh panel for each input, so no setting carries over between runs.
    ostrel::PanelState panel;
    ostrel::LoadSettings(panel, path);
    return 0;
}
