// The main window keeps the technician's trust: the port box shows the port in use through a vanished
// port and the list opened and left, "Config" edits that port, "delete db" asks first, Esc never closes
// the window, the receive window takes no typing and no Tab, typing after a button (clicked or pressed by its
// access letter) lands in the command line, Find holds its match while lines stream and closing it leaves the
// console following the newest line. Runs on the offscreen platform and, through run.sh, on X11.
#include "gui/console_view.h"
#include "gui/find_bar.h"
#include "gui/main_window.h"
#include "platform/posix/virtual_port.h"
#include "support/pty_peer.h"
#include "window_sandbox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

// Deadlines that catch a hang; none measures speed. A lost port is retried about every second.
constexpr int kLinkMs = 10000;

struct Box {
    std::string text, caption;
    MsgIcon icon;
};

class TrustedWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string skip = sandbox.Enter(); !skip.empty()) {
            GTEST_SKIP() << skip;
        }
        // The database buttons show with their service switch.
        sandbox.WriteSettings("[settings]\nfulliso=1\n");
        window = std::make_unique<MainWindow>(sandbox.profile);
        window->SetMessageBoxAnswer(
            [this](const std::string& text, const std::string& caption, MsgIcon icon) {
                boxes.push_back({text, caption, icon});
                return answer;
            });
        window->SetPortDialogAnswer([this](const std::string& port, ComSettings&) {
            configured.push_back(port);
            return false;
        });
        window->Initialize();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(window.get(), 2000);
    }
    void TearDown() override {
        if (window) {
            window->close();
            window.reset();
        }
        sandbox.Leave();
    }
    ConsoleView* Console() { return window->findChild<ConsoleView*>(); }
    QPushButton* Button(const QString& text) {
        for (auto* button : window->findChildren<QPushButton*>()) {
            if (button->text().remove(QChar('&')) == text) {
                return button;
            }
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }

    static constexpr const char* kPort = test::WindowSandbox::kPort;
    test::WindowSandbox sandbox;
    std::unique_ptr<MainWindow> window;
    std::vector<Box> boxes;
    std::vector<std::string> configured;
    int answer = kIdOk;
};

TEST_F(TrustedWindow, PortBoxShowsThePortInUseThroughALossAndConfigEditsIt) {
    QComboBox* box = window->PortBox();
    const QString shown = box->currentText();
    ASSERT_TRUE(shown.startsWith(kPort)) << shown.toStdString();
    Button("Config")->click();
    EXPECT_EQ(configured, std::vector<std::string>{kPort});

    // The reader is unplugged: its port goes from the system and the link waits for it.
    UnregisterVirtualPort(kPort);
    sandbox.peer.HangUp();
    QTRY_COMPARE_WITH_TIMEOUT(box->currentText(), QString(kPort) + " (gone, waiting)", kLinkMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        window->ReceiveWindow()->toPlainText().contains(QString("--- connection lost: ") + kPort + " ---"),
        kLinkMs);
    // Opening the list and leaving it with Esc changes nothing.
    box->showPopup();
    QTest::qWait(50);
    box->hidePopup();
    EXPECT_EQ(box->currentText(), QString(kPort) + " (gone, waiting)");
    EXPECT_EQ(window->Dialog().Link().PortName(), kPort);
    Button("Config")->click();
    EXPECT_EQ(configured.size(), 1u) << "no settings dialog for a port that is not there";
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "No Port access !");

    // The reader comes back under its name: the box shows it as it was, and Config edits it.
    test::PtyPeer back;
    ASSERT_TRUE(RegisterVirtualPort(kPort, back.SlavePath()));
    QTRY_VERIFY_WITH_TIMEOUT(window->Dialog().Link().IsOpen(), kLinkMs);
    QTRY_COMPARE_WITH_TIMEOUT(box->currentText(), shown, kLinkMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        window->ReceiveWindow()->toPlainText().contains(QString("--- connection back: ") + kPort + " ---"),
        kLinkMs);
    Button("Config")->click();
    EXPECT_EQ(configured, (std::vector<std::string>{kPort, kPort}));
}

TEST_F(TrustedWindow, DeleteDbAsksFirstAndErasesOnlyOnYes) {
    answer = kIdNo;
    Button("delete db")->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, kTitleDeleteDatabase);
    EXPECT_EQ(boxes[0].icon, MsgIcon::Question);
    EXPECT_NE(boxes[0].text.find("cannot be restored"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(sandbox.peer.Read(300), "") << "nothing erased without a Yes";
}

TEST_F(TrustedWindow, EscapeClosesTheFindBarButNeverTheWindow) {
    QLineEdit* command = window->CommandEdit();
    command->setFocus();
    QTest::keyClicks(command, "VER");
    QTest::keyClick(command, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(command->text(), "VER") << "the typed command stays";

    FindBar* find = Console()->Finder();
    window->findChild<QAction*>("find")->trigger();
    ASSERT_TRUE(find->isVisible());
    // Esc from a button of the bar (not its field) reaches the window: the bar closes, the window stays.
    auto* next = find->findChild<QPushButton*>();
    next->setFocus();
    QTest::keyClick(next, Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->Dialog().Link().IsOpen());
}

TEST_F(TrustedWindow, ReceiveWindowTakesNoTypingAndNoTab) {
    QPlainTextEdit* receive = window->ReceiveWindow();
    sandbox.peer.Write("OK\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(receive->toPlainText(), QString("OK\n"), kLinkMs);
    receive->setFocus();
    QTest::keyClicks(receive, "typed");
    EXPECT_EQ(receive->toPlainText(), "OK\n");
    EXPECT_EQ(sandbox.peer.Read(200), "") << "typing into the receive window sends nothing";
    // Tab from the command line goes round the window without ever stopping in the receive window.
    window->CommandEdit()->setFocus();
    for (int i = 0; i < 60; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, receive) << "after " << i << " Tabs";
        QTest::keyClick(focused != nullptr ? focused : window.get(), Qt::Key_Tab);
    }
}

TEST_F(TrustedWindow, ClosingFindFollowsTheNewestLineAgain) {
    QPlainTextEdit* receive = window->ReceiveWindow();
    std::string lines;
    for (int i = 0; i < 200; ++i) {
        lines += "read " + std::to_string(i) + "\r\n";
    }
    sandbox.peer.Write(lines);
    QTRY_VERIFY_WITH_TIMEOUT(receive->toPlainText().endsWith("read 199\n"), kLinkMs);
    window->findChild<QAction*>("find")->trigger();
    FindBar* find = Console()->Finder();
    QTest::keyClicks(find->Field(), "read 3");
    receive->moveCursor(QTextCursor::Start);
    ASSERT_TRUE(find->FindNext());
    QScrollBar* bar = receive->verticalScrollBar();
    ASSERT_LT(bar->value(), bar->maximum()) << "the match is in view, not the end";
    QTest::keyClick(find->Field(), Qt::Key_Escape);
    sandbox.peer.Write("newest\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(receive->toPlainText().endsWith("newest\n"), kLinkMs);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), kLinkMs);
}

// After a button (and the dialog it showed), what the user types lands in the command line and Return
// sends what the command line shows: never the command sent before, which may have been "DL".
TEST_F(TrustedWindow, TypingAfterAButtonGoesToTheCommandLine) {
    QLineEdit* command = window->CommandEdit();
    command->setFocus();
    QTest::keyClicks(command, "DL");
    QTest::keyClick(command, Qt::Key_Return);
    ASSERT_EQ(sandbox.peer.Read(kLinkMs, "\r"), "DL\r");
    // After Disconnect a command still goes out: a send opens the port in use again, and the button
    // says Disconnect again; Connect needs a Disconnect first.
    const std::pair<std::vector<const char*>, const char*> steps[] = {
        {{"Config"}, "ABC"}, {{"Disconnect"}, "XYZ"}, {{"Disconnect", "Connect"}, "VER"}, {{"Break"}, "B1"}};
    for (const auto& [buttons, typed] : steps) {
        SCOPED_TRACE(buttons.back());
        for (const char* button : buttons) {
            QPushButton* pressed = Button(button);
            ASSERT_NE(pressed, nullptr);
            QTest::mouseClick(pressed, Qt::LeftButton); // as the user clicks: the button takes the focus
        }
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, command);
        QTest::keyClicks(focused, typed);
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_EQ(command->text(), typed);
        const std::string read = sandbox.peer.Read(kLinkMs, "\r");
        const std::string sent = std::string(typed) + "\r";
        // A break may reach the other end as a NUL before the command.
        EXPECT_TRUE(read.size() >= sent.size() &&
                    read.compare(read.size() - sent.size(), sent.size(), sent) == 0)
            << read;
        EXPECT_EQ(read.find("DL"), std::string::npos) << read;
    }
}

// The same by the keyboard: Alt and a button's access letter press it as a click does (Config, then
// Disconnect, then Disconnect and Connect), and what is typed next reaches the reader.
TEST_F(TrustedWindow, TypingAfterAnAccessKeyGoesToTheCommandLine) {
    QLineEdit* command = window->CommandEdit();
    command->setFocus();
    auto connected = [this] { return window->Dialog().Connected(); };
    struct Press {
        const char* name;
        std::vector<Qt::Key> keys; // each pressed with Alt, each waited for
        const char* typed;
    };
    const Press presses[] = {{"Config", {Qt::Key_C}, "ABC"},
                             {"Disconnect", {Qt::Key_T}, "XYZ"},
                             {"Connect", {Qt::Key_T, Qt::Key_O}, "VER"}};
    for (const Press& press : presses) {
        SCOPED_TRACE(press.name);
        for (const Qt::Key key : press.keys) {
            const bool wasConnected = connected();
            const size_t dialogs = configured.size();
            QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
            // The access letter clicks the button a moment later, as a click shows it pressed.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return key == Qt::Key_C ? configured.size() > dialogs : connected() != wasConnected; },
                kLinkMs));
        }
        QWidget* focused = QApplication::focusWidget();
        ASSERT_EQ(focused, command);
        QTest::keyClicks(focused, press.typed);
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_EQ(sandbox.peer.Read(kLinkMs, "\r"), std::string(press.typed) + "\r");
    }
}

// Find holds its match while lines stream in: in view, never trimmed away, found again by "Next";
// closed, the view follows the newest line and the scrollback applies again.
TEST_F(TrustedWindow, FindHoldsItsMatchWhileLinesStream) {
    QPlainTextEdit* receive = window->ReceiveWindow();
    std::string lines;
    for (int i = 0; i < 100; ++i) {
        lines += "tag " + std::to_string(i) + "\r\n";
    }
    sandbox.peer.Write(lines);
    QTRY_VERIFY_WITH_TIMEOUT(receive->toPlainText().endsWith("tag 99\n"), kLinkMs);
    window->findChild<QAction*>("find")->trigger();
    FindBar* find = Console()->Finder();
    QTest::keyClicks(find->Field(), "tag 50");
    receive->moveCursor(QTextCursor::Start);
    ASSERT_TRUE(find->FindNext());

    // Far more than the default scrollback (7680 characters) arrives while the match is shown.
    lines.clear();
    for (int i = 0; i < 1500; ++i) {
        lines += "more " + std::to_string(i) + "\r\n";
    }
    sandbox.peer.Write(lines);
    QTRY_VERIFY_WITH_TIMEOUT(receive->toPlainText().endsWith("more 1499\n"), kLinkMs);
    EXPECT_TRUE(receive->toPlainText().contains("tag 50\n"));
    EXPECT_EQ(receive->textCursor().selectedText(), "tag 50");
    EXPECT_TRUE(receive->viewport()->rect().contains(receive->cursorRect().center()))
        << "the match is in view";
    EXPECT_TRUE(find->FindNext());

    QTest::keyClick(find->Field(), Qt::Key_Escape);
    sandbox.peer.Write("newest\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(receive->toPlainText().endsWith("newest\n"), kLinkMs);
    QScrollBar* bar = receive->verticalScrollBar();
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), kLinkMs);
    EXPECT_LE(receive->toPlainText().size(), 7680) << "the scrollback applies again";
    EXPECT_FALSE(receive->toPlainText().contains("tag 50\n"));
}

} // namespace
} // namespace ostrel
