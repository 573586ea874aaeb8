/*
 * Prepares and undoes the world the window tests run in: one shared QApplication, a switch into a
 * private working folder and runtime folder, and the sandbox's virtual port registered on its
 * pseudo-terminal.
 */
#include "window_sandbox.h"

#include "platform/posix/virtual_port.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <gtest/gtest.h>

namespace ostrel::test {

void EnsureApplication() {
    if (QApplication::instance() == nullptr) {
        // Static, because QApplication keeps references to argc and argv that must outlive it; the
        // application is never deleted.
        static int argc = 1;
        static char name[] = "test_gui";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

WindowSandbox::~WindowSandbox() {
    Leave();
}

std::string WindowSandbox::Enter() {
    EnsureApplication();
    if (QGuiApplication::platformName() != "offscreen" && qEnvironmentVariableIsEmpty("DISPLAY")) {
        return "no display and not on the offscreen platform";
    }
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(workDir.Path());
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);
    // Set before the pseudo-terminal check, so a skipped test still gets its working folder back
    // in Leave.
    entered_ = true;
    if (!peer.Ok()) {
        return "no pseudo-terminal available";
    }
    EXPECT_TRUE(RegisterVirtualPort(kPort, peer.SlavePath()));
    return {};
}

void WindowSandbox::Leave() {
    // A second Leave, such as the destructor's after a test's own, does nothing.
    if (!entered_) {
        return;
    }
    entered_ = false;
    std::filesystem::current_path(previousDir_);
    ::unsetenv("XDG_RUNTIME_DIR");
}

void WindowSandbox::WriteSettings(const std::string& lines) const {
    WriteFile(workDir.File("Ostrel Terminal.ini"), lines);
}

} // namespace ostrel::test
