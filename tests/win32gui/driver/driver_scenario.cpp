// The scenario runner of the window driver: each action of a scenario (app/scenario.h) becomes steps of
// the driver's own language, with the control IDs from the table both windows share
// (app/window_controls.h).
#include "app/scenario.h"
#include "app/window_controls.h"
#include "driver_steps.h"
#include "win32gui/resource.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace driver {

namespace {

// Time the window gets to act on a key or a menu command before the next step, as between two key
// presses of a person.
constexpr int kKeySettleMs = 300;

std::string Id(const std::string& control) {
    const auto row = ostrel::FindWindowControl(control);
    return std::to_string(row ? row->win32Id : 0);
}

// NAME in the working directory as a full Windows path, which the file dialog takes whatever folder it
// shows.
std::string FullPath(const std::string& name) {
    char full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr);
    return n > 0 && n < MAX_PATH ? std::string(full) : name;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// The receive window's text with Windows line ends made "\n", as console.txt of both windows has it.
std::string ConsoleText(const std::string& text) {
    std::string lines;
    for (const char c : text) {
        if (c != '\r') {
            lines += c;
        }
    }
    return lines + "\n";
}

class ScenarioRun {
  public:
    bool Step(const ostrel::ScenarioStep& step, std::string& why) {
        using ostrel::ScenarioAction;
        const std::string id = Id(step.control);
        switch (step.action) {
        case ScenarioAction::Click:
            return Run("waitid " + id, why) && Run("click " + id, why);
        case ScenarioAction::Menu:
            return Run("waitid " + std::to_string(IDC_COMMAND), why) && Run("menu " + id, why) &&
                   Run("settle " + std::to_string(kKeySettleMs), why);
        case ScenarioAction::Type:
            return Run("type " + step.text, why);
        case ScenarioAction::Key:
            // The window acts on a key in its own time (a dialog closes, the focus moves); what is typed
            // next must go where the focus is then, as a person's next key would.
            return Run("focuskey " + std::to_string(step.virtualKey) + (step.alt ? " alt" : ""), why) &&
                   Run("settle " + std::to_string(kKeySettleMs), why);
        case ScenarioAction::Expect:
            return Run("waitid " + id, why) && Run("expect " + id + " " + step.text, why);
        case ScenarioAction::Wait:
            return Run("waitid " + id, why);
        case ScenarioAction::Gone:
            return Run("goneid " + id, why) && Run("waitid " + std::to_string(IDC_COMMAND), why);
        case ScenarioAction::Box: {
            if (step.button == ostrel::BoxButton::None) {
                return Run("box " + step.text + " 0", why); // the box stays for the next shot
            }
            const int button = step.button == ostrel::BoxButton::Yes  ? IDYES
                               : step.button == ostrel::BoxButton::No ? IDNO
                                                                      : IDOK;
            return Run("box " + step.text + " " + std::to_string(button), why) &&
                   Run("waitid " + std::to_string(IDC_COMMAND), why);
        }
        case ScenarioAction::File:
            return Run("file " + FullPath(step.text), why);
        case ScenarioAction::Shot:
            return Shot(step, id, why);
        case ScenarioAction::Timeout:
            return Run("timeout " + std::to_string(step.seconds), why);
        case ScenarioAction::Close: {
            std::string text;
            if (!Run("waitid " + std::to_string(IDC_COMMAND), why) ||
                !Run("text " + std::to_string(IDC_RECEIVE), text)) {
                return false;
            }
            if (!WriteText("console.txt", ConsoleText(text))) {
                why = "cannot write console.txt";
                return false;
            }
            return Run("close", why) && Run("goneid " + std::to_string(IDC_COMMAND), why);
        }
        }
        return false;
    }

    // What the receive window holds when a step failed, to see why.
    void KeepConsole() {
        std::string text;
        if (Run("waitid " + std::to_string(IDC_COMMAND), text) &&
            Run("text " + std::to_string(IDC_RECEIVE), text)) {
            WriteText("console.txt", ConsoleText(text)); // best effort: the run has failed already
        }
    }

  private:
    bool Run(const std::string& line, std::string& result) {
        result.clear();
        return session_.Run(line, result);
    }

    bool Shot(const ostrel::ScenarioStep& step, const std::string& id, std::string& why) {
        std::string rect;
        // The control may be in another window than the one the keys go to (the receive window under
        // the Find dialog): the steps address that window again after the picture.
        HWND addressed = session_.Addressed();
        if (!Run("waitid " + id, why) || !Run("settle 500", why) || !Run("rect " + id, rect)) {
            return false;
        }
        if (addressed != nullptr && IsWindow(addressed)) {
            session_.Address(addressed);
        }
        ++shots_;
        const std::string png = ostrel::ShotFileName(shots_, step.text);
        const std::string bmp = png.substr(0, png.size() - 4) + ".bmp";
        if (!WriteScreenBmp(bmp)) {
            why = "cannot take or write the picture " + bmp;
            return false;
        }
        int x = 0, y = 0, w = 0, h = 0;
        std::istringstream(rect) >> x >> y >> w >> h;
        tsv_ += ostrel::ShotRow(step.text, png, step.control, x, y, w, h);
        if (!WriteText("shots.tsv", tsv_)) {
            why = "cannot write shots.tsv";
            return false;
        }
        return true;
    }

    Session session_;
    int shots_ = 0;
    std::string tsv_ = ostrel::kShotsHeader;
};

} // namespace

int RunScenario(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    std::ostringstream text;
    text << file.rdbuf();
    const auto steps = ostrel::ParseScenario(text.str());
    if (!steps) {
        std::fprintf(stderr, "scenario %s: %s\n", path.c_str(), ostrel::Headline(steps.error()).c_str());
        return 2;
    }
    ScenarioRun run;
    for (const ostrel::ScenarioStep& step : *steps) {
        std::string why;
        if (!run.Step(step, why)) {
            std::printf("FAILED: scenario line %d: %s\n", step.line, why.c_str());
            std::fflush(stdout);
            run.KeepConsole();
            return 1;
        }
        std::printf("ok: line %d\n", step.line);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace driver
