// What every test of the real main window runs in: the Qt application (offscreen unless a display is
// set), a private working folder (where the window keeps its settings file), a private profile, and a
// private runtime folder with one virtual port registered on a pseudo-terminal, so the window lists
// only that port and opens it at start-up.
#pragma once

#include "platform/app_profile.h"
#include "support/pty_peer.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace ostrel::test {

// Creates the application once per test program.
void EnsureApplication();

class WindowSandbox {
  public:
    // The registered port's name (it sorts before the machine's own ports).
    static constexpr const char* kPort = "OstrelVirtualReader";

    WindowSandbox() = default;
    WindowSandbox(const WindowSandbox&) = delete;
    WindowSandbox& operator=(const WindowSandbox&) = delete;
    // Leaves the sandbox if the test did not.
    ~WindowSandbox();

    // Enters the folders and registers the port. Returns why the test cannot run here (no display and
    // not offscreen, no pseudo-terminal), empty when it can; a port that cannot be registered fails
    // the test.
    std::string Enter();
    // Back to the working folder and runtime folder the test program had.
    void Leave();
    // Writes the settings file the window reads at start-up.
    void WriteSettings(const std::string& lines) const;

    TempDir workDir, runtimeDir, profileDir;
    PtyPeer peer;
    AppProfile profile{profileDir.File("ostrel-terminal.conf")};

  private:
    std::filesystem::path previousDir_;
    bool entered_ = false;
};

} // namespace ostrel::test
