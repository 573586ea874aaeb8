// The desktop program ended by a signal, as a service manager or a closing terminal ends it: the
// window closes the ordinary way without waiting for anybody to answer a box, and what went wrong on
// the way out is written to stderr.
#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "support/pty_peer.h"
#include "terminal_process.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Long enough for a loaded machine to close a window; a hang is caught, no speed is measured.
constexpr int kExitDeadlineMs = 15000;
constexpr int kStartDeadlineMs = 15000;

struct SignalCase {
    const char* name;
    int signal;
};

class SignalShutdownTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalShutdownTest, UnsavableSettingsAreReportedOnStderrAndTheProgramEnds) {
    test::TempDir workDir, runtimeDir, configDir;
    // A directory where the settings file belongs: it can be neither read nor replaced.
    std::filesystem::create_directory(workDir.File("Ostrel Terminal.ini"));
    test::PtyPeer peer;
    ASSERT_TRUE(peer.Ok());
    const std::string port = "OstrelSignalPort";
    // The link lives in the runtime directory the child is given; this process holds the name.
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);
    ASSERT_TRUE(RegisterVirtualPort(port, peer.SlavePath()));

    test::TerminalProcess child(
        {"--port", port, "--send", "PING"}, workDir.Path(),
        {{"XDG_RUNTIME_DIR", runtimeDir.Path()}, {"XDG_CONFIG_HOME", configDir.Path()}});
    ASSERT_TRUE(child.Started());
    // The command typed by the window shows that it is up and its event loop runs.
    ASSERT_EQ(peer.Read(kStartDeadlineMs, "\r"), "PING\r") << child.Stderr();

    child.Signal(GetParam().signal);
    const auto status = child.WaitForExit(kExitDeadlineMs);
    UnregisterVirtualPort(port);
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(status.has_value()) << "still running or killed; stderr: " << child.Stderr();
    EXPECT_EQ(*status, EXIT_FAILURE) << "a failed save is no success";
    EXPECT_NE(
        child.Stderr().find("The settings could not be saved to " + workDir.File("Ostrel Terminal.ini")),
        std::string::npos)
        << child.Stderr();
    // The profile was still written: the close procedure ran to its end.
    EXPECT_TRUE(std::filesystem::exists(configDir.File("Helvor/ostrel-terminal.conf")));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalShutdownTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
