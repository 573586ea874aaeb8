// The status bar's port description ("(virtual reader)") follows the port the user picks from the list,
// and stays through a reconnect of that port.
#include "gui/main_window.h"
#include "platform/posix/virtual_port.h"
#include "window_sandbox.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Fixture with the sandbox's own port plus a second virtual reader on its own pseudo-terminal, so
// the port list offers two readers to pick from.
class StatusBarPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        // A reason from Enter (no display, no pseudo-terminal) skips the test before the second
        // port is registered.
        if (const std::string skip = sandbox.Enter(); !skip.empty()) {
            GTEST_SKIP() << skip;
        }
        ASSERT_TRUE(second.Ok());
        ASSERT_TRUE(RegisterVirtualPort(kSecond, second.SlavePath()));
    }
    void TearDown() override {
        // The window goes first, while the sandbox's working folder and runtime folder are still
        // in force.
        window.reset();
        sandbox.Leave();
    }

    static constexpr const char* kSecond = "OstrelWSecondReader"; // sorts after the sandbox's port
    test::WindowSandbox sandbox;
    test::PtyPeer second;
    std::unique_ptr<MainWindow> window;
};

TEST_F(StatusBarPorts, DescriptionFollowsAPortPickedLaterAndAReconnect) {
    window = std::make_unique<MainWindow>(sandbox.profile);
    // Every message box is answered OK at once, so no box can hold the test up.
    window->SetMessageBoxAnswer([](const std::string&, const std::string&, MsgIcon) { return kIdOk; });
    // The window starts on the sandbox's port, so the first status text names that port.
    window->Initialize(test::WindowSandbox::kPort);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    MainWindow& w = *window;
    EXPECT_TRUE(w.StatusText().startsWith(QString(test::WindowSandbox::kPort) + " (virtual reader)"))
        << w.StatusText().toStdString();

    QComboBox* box = w.PortBox();
    // Matched by its start, since a list entry may show more than the bare port name.
    const int index = box->findText(kSecond, Qt::MatchStartsWith);
    ASSERT_GE(index, 0);
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt emits only for a user's pick, so the test
    // emits it to act as the user.
    emit box->activated(index);
    QTRY_VERIFY_WITH_TIMEOUT(w.StatusText().startsWith(QString(kSecond) + " (virtual reader)"), 3000);
    EXPECT_TRUE(w.StatusText().contains("connected")) << w.StatusText().toStdString();

    // The second reader's pseudo-terminal drops, and the description must survive while the link
    // reconnects.
    second.HangUp();
    QTRY_VERIFY_WITH_TIMEOUT(w.StatusText().contains("reconnecting"), 5000);
    EXPECT_TRUE(w.StatusText().startsWith(QString(kSecond) + " (virtual reader)"))
        << w.StatusText().toStdString();
}

} // namespace
} // namespace ostrel
