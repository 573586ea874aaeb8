// The real desktop program on a real X server, used as a person uses it: the virtual reader runs as its
// own program, xdotool types "VER" and Enter and presses "setup Ostrel" and "read db", and the virtual
// reader's log (commands received) and the window's traffic log (replies shown) tell what happened. A
// picture of the whole screen is kept in build/screenshots/end_to_end_x11.png for a person to look at.
// Runs where the Qt tests run on X11 (Xvfb, without a window manager); skipped elsewhere.
#include "gui/main_window.h"
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "support/wait.h"
#include "terminal_process.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Deadlines that catch a hang; none measures speed.
constexpr int kStartMs = 20000;
constexpr int kStepMs = 20000;
constexpr int kExitMs = 15000;
constexpr const char* kPort = "ttyE2E";

bool Installed(const std::string& program) {
    return test::RunCommand("command -v " + program + " >/dev/null").status == 0;
}

// Waits until file holds text; false at the deadline.
bool WaitForText(const std::string& file, const std::string& text, int timeoutMs) {
    return test::WaitUntil(timeoutMs, [&] { return test::ReadFile(file).find(text) != std::string::npos; });
}

std::string Xdotool(const std::string& args) {
    const auto result = test::RunCommand("timeout 30 xdotool " + args);
    EXPECT_EQ(result.status, 0) << "xdotool " << args << ": " << result.out;
    return result.out;
}

// The visible top-level windows titled like the program's main window (its message boxes share it).
std::vector<std::string> ProgramWindows() {
    const auto result = test::RunCommand("xdotool search --onlyvisible --name '^Ostrel Terminal$'");
    std::vector<std::string> ids;
    size_t pos = 0;
    const std::string& out = result.out;
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        const std::string id = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!id.empty()) {
            ids.push_back(id);
        }
        pos = end == std::string::npos ? out.size() : end + 1;
    }
    return ids;
}

// Where the widgets are in the program's window: the same build, settings, fonts and display lay it
// out the same way in this process, so the test clicks where the program shows them.
struct Layout {
    QPoint command, setup, readDb;
};

QPoint CenterOf(QWidget& window, QWidget* widget) {
    return widget->mapTo(&window, widget->rect().center());
}

Layout MeasureLayout(const std::string& profilePath) {
    AppProfile profile(profilePath);
    MainWindow window(profile);
    window.SetMessageBoxAnswer([](const std::string&, const std::string&, MsgIcon) { return kIdOk; });
    window.Initialize(kPort);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    Layout layout;
    layout.command = CenterOf(window, window.CommandEdit());
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == "setup Ostrel") {
            layout.setup = CenterOf(window, button);
        } else if (button->text() == "read db") {
            layout.readDb = CenterOf(window, button);
        }
    }
    window.close();
    return layout;
}

// The virtual reader started as its own program, ended however the test ends.
class SimProgram {
  public:
    SimProgram(const std::string& runtimeDir, const std::string& log) {
        const auto started = test::RunCommand("XDG_RUNTIME_DIR='" + runtimeDir + "' '" + OSTREL_BIN_DIR +
                                              "/ostrel-reader-sim' --name " + kPort + " --log '" + log +
                                              "' >/dev/null 2>&1 & echo $!");
        pid_ = static_cast<pid_t>(std::atol(started.out.c_str()));
    }
    ~SimProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
        }
    }
    SimProgram(const SimProgram&) = delete;
    SimProgram& operator=(const SimProgram&) = delete;
    bool Started() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
};

void ClickAt(const std::string& windowId, QPoint at) {
    Xdotool("mousemove --window " + windowId + " " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
            " click 1");
}

TEST(EndToEndX11, TypedCommandSetupAndDatabaseReachTheReaderAndTheLog) {
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "test_gui";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    if (QGuiApplication::platformName() != "xcb") {
        GTEST_SKIP() << "needs an X server: runs in ./run.sh test's X11 pass (xvfb-run, QT_QPA_PLATFORM=xcb)";
    }
    for (const char* program : {"xdotool", "import"}) {
        if (!Installed(program)) {
            GTEST_SKIP() << program << " is not installed (Debian packages xdotool and imagemagick)";
        }
    }
    test::TempDir workDir, runtimeDir, configDir;
    // The database buttons show only with the hidden "fulliso" switch.
    test::WriteFile(workDir.File("Ostrel Terminal.ini"), "[settings]\nfulliso=1\n");
    const std::string simLog = workDir.File("reader.log");
    const std::string trafficLog = workDir.File("traffic.log");
    const fs::path previousDir = fs::current_path();
    fs::current_path(workDir.Path());
    ::setenv("XDG_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);

    SimProgram sim(runtimeDir.Path(), simLog);
    ASSERT_TRUE(sim.Started());
    test::WaitUntil(5000, [&] { return fs::exists(runtimeDir.Path() + "/ostrel-terminal/ports/" + kPort); });

    const Layout layout = MeasureLayout(configDir.File("measure.conf"));
    ASSERT_FALSE(layout.setup.isNull());
    ASSERT_FALSE(layout.readDb.isNull());

    test::TerminalProcess terminal({"--port", kPort, "--log", trafficLog}, workDir.Path(),
                                   {{"XDG_RUNTIME_DIR", runtimeDir.Path()},
                                    {"XDG_CONFIG_HOME", configDir.Path()},
                                    {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(terminal.Started());
    std::string id = Xdotool("search --sync --onlyvisible --name '^Ostrel Terminal$'");
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the first paint

    Xdotool("windowfocus --sync " + id);
    ClickAt(id, layout.command);
    Xdotool("type --delay 50 VER");
    Xdotool("key Return");
    EXPECT_TRUE(WaitForText(trafficLog, "<< OSTREL", kStepMs)) << test::ReadFile(trafficLog);

    ClickAt(id, layout.setup);
    EXPECT_TRUE(WaitForText(simLog, "VSAVE", kStepMs)) << test::ReadFile(simLog);
    // "Setup completed successfully": its box is titled with what happened; Enter closes it.
    std::string box;
    test::WaitUntil(10000, [&] {
        const auto found = test::RunCommand("xdotool search --onlyvisible --name '^Reader set up$'");
        box = found.out.substr(0, found.out.find('\n'));
        return !box.empty();
    });
    ASSERT_FALSE(box.empty()) << "no box after the setup";
    Xdotool("windowfocus --sync " + box);
    Xdotool("key Return");
    test::WaitUntil(5000, [&] { return ProgramWindows().size() <= 1; });

    ClickAt(id, layout.readDb);
    EXPECT_TRUE(WaitForText(trafficLog, ">> SL", kStepMs)) << test::ReadFile(trafficLog);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // the listing arrives and is painted

    fs::create_directories(OSTREL_SCREENSHOT_DIR);
    const std::string picture = std::string(OSTREL_SCREENSHOT_DIR) + "/end_to_end_x11.png";
    EXPECT_EQ(test::RunCommand("import -window root '" + picture + "'").status, 0);

    terminal.Signal(SIGTERM);
    EXPECT_EQ(terminal.WaitForExit(kExitMs), 0) << terminal.Stderr();

    const std::string received = test::ReadFile(simLog);
    for (const char* command : {"VER", "VSAVE", "SL"}) {
        EXPECT_NE(received.find(command), std::string::npos) << command << " did not reach the reader:\n"
                                                             << received;
    }
    const std::string traffic = test::ReadFile(trafficLog);
    for (const char* line : {">> VER", "<< OSTREL", ">> VSAVE", ">> SL"}) {
        EXPECT_NE(traffic.find(line), std::string::npos) << line << " is not in the traffic log:\n"
                                                         << traffic;
    }
    fs::current_path(previousDir);
    ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace ostrel
