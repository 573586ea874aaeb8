#include "app/window_controls.h"
#include "gui/about_view.h"
#include "gui/cursor_blink.h"
#include "gui/main_window.h"
#include "gui/port_settings_dialog.h"
#include "platform/ini_file.h"
#include "platform/port_enum.h"
#include "support/pty_peer.h"
#include "version_block.h"
#include "virtual_reader.h"
#include "window_sandbox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ostrel {
namespace {

using test::EnsureApplication;

void SaveScreenshot(QWidget& widget, const std::string& name) {
    std::filesystem::create_directories(OSTREL_SCREENSHOT_DIR);
    const std::string path = std::string(OSTREL_SCREENSHOT_DIR) + "/" + name + ".png";
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(path))) << path;
}

// Runs the window in a private working directory, with a private profile and runtime directory (so
// only the ports a test registers are listed).
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The window opens on the sandbox's pseudo-terminal.
        if (const std::string skip = sandbox.Enter(); !skip.empty()) {
            GTEST_SKIP() << skip;
        }
    }
    void TearDown() override {
        window.reset();
        sandbox.Leave();
    }
    void WriteSettings(const std::string& lines) { sandbox.WriteSettings(lines); }
    MainWindow& Open(const std::string& port = {}) {
        window = std::make_unique<MainWindow>(profile);
        window->SetMessageBoxAnswer([this](const std::string& text, const std::string&, MsgIcon) {
            messages.push_back(text);
            return kIdOk;
        });
        window->Initialize(port);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Focus moves only within the active window; an X server without a window manager activates
        // none by itself.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }
    // Clicks on the box or button itself: a check box's hit area is its box and text, not its width.
    void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2)); }
    template <typename W> W* Widget(const Control& c) { return qobject_cast<W*>(window->WidgetFor(c)); }
    bool Enabled(const Control& c) { return window->WidgetFor(c)->isEnabled(); }
    PanelState& Panel() { return window->Dialog().panel; }

    static constexpr const char* kPort = test::WindowSandbox::kPort;
    test::WindowSandbox sandbox;
    test::TempDir& workDir = sandbox.workDir;
    test::PtyPeer& peer = sandbox.peer;
    AppProfile& profile = sandbox.profile;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> messages;
};

TEST_F(MainWindowTest, OpensWithTheDefaultPanel) {
    MainWindow& w = Open();
    EXPECT_EQ(w.windowTitle(), "Ostrel Terminal");
    EXPECT_TRUE(w.SendButton()->isDefault());
    QWidget* first = w.nextInFocusChain();
    while (first != &w && !(first->focusPolicy() & Qt::TabFocus)) {
        first = first->nextInFocusChain();
    }
    EXPECT_EQ(first, w.CommandEdit()) << "the command line leads the tab order";
    EXPECT_EQ(w.CommandEdit()->font().pointSize(), 12);
    EXPECT_EQ(w.ReceiveWindow()->font().pointSize(), 12);
    EXPECT_EQ(Widget<QLineEdit>(Panel().ton)->text(), "03");
    EXPECT_EQ(Widget<QLineEdit>(Panel().seperator2)->text(), "2C00");
    EXPECT_TRUE(Widget<QCheckBox>(Panel().isoFdx)->isChecked());
    EXPECT_TRUE(Widget<QCheckBox>(Panel().ask64)->isChecked());
    EXPECT_TRUE(Widget<QRadioButton>(Panel().formatHex)->isChecked());
    EXPECT_FALSE(Enabled(Panel().iso11784Dec));
    // Hidden without their switches.
    EXPECT_FALSE(w.WidgetFor(Panel().semi)->isVisible());
    EXPECT_FALSE(w.WidgetFor(Panel().database)->isVisible());
    EXPECT_FALSE(w.WidgetFor(Panel().fineTrim)->isVisible());
    EXPECT_FALSE(w.WidgetFor(Panel().typeHitagS)->isVisible());
    EXPECT_FALSE(w.WidgetFor(Panel().isoHdx)->isVisible());
    EXPECT_EQ(w.StatusText().toStdString(), std::string(kPort) + " (virtual reader)   19200 8N1   connected");
    EXPECT_TRUE(messages.empty());
    SaveScreenshot(w, "main_window_default");
}

// Scenarios and the technician's guide name the controls through one table (app/window_controls.h):
// each control and menu command of the main window carries the table's object name.
TEST_F(MainWindowTest, ScenarioControlsOfTheMainWindowCarryTheTablesNames) {
    WriteSettings("[settings]\nfulliso=1\ncalibration=91\n");
    MainWindow& w = Open();
    constexpr int kFirstDialogId = 3000; // the update and port settings dialogs' controls start here
    for (const WindowControlRow& row : WindowControls()) {
        SCOPED_TRACE(row.name);
        if (row.menu) {
            EXPECT_NE(w.findChild<QAction*>(row.objectName), nullptr);
        } else if (row.win32Id < kFirstDialogId) {
            EXPECT_NE(w.findChild<QWidget*>(row.objectName), nullptr);
        }
    }
}

// The status bar changes with the link, without polling: a port picked again from the list keeps its
// description, and a port that goes away shows as lost at once (the receive thread reports it).
TEST_F(MainWindowTest, StatusBarFollowsTheLinkAndKeepsThePortDescription) {
    MainWindow& w = Open();
    const QString connected = QString(kPort) + " (virtual reader)   19200 8N1   connected";
    EXPECT_EQ(w.StatusText(), connected);
    emit w.PortBox()->activated(w.PortBox()->currentIndex());
    EXPECT_EQ(w.StatusText(), connected) << "picked from the list";
    // An idle connected window runs no timer of its own.
    for (const QTimer* timer : w.findChildren<QTimer*>()) {
        if (qobject_cast<CursorBlinkLimit*>(timer->parent()) != nullptr) {
            continue; // runs once, 10 s after the last input, to stop the cursor's blinking
        }
        EXPECT_FALSE(timer->isActive()) << "a timer of " << timer->interval() << " ms runs while idle";
    }
    peer.HangUp();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.StatusText().contains("connection lost, reconnecting"); }, 5000))
        << w.StatusText().toStdString();
    EXPECT_TRUE(w.StatusText().startsWith(QString(kPort) + " (virtual reader)"))
        << w.StatusText().toStdString();
}

TEST_F(MainWindowTest, HiddenSwitchesRevealTheirControls) {
    WriteSettings("[settings]\nsemimode=1\ncalibration=91\nfulliso=1\nsemi=0\n");
    MainWindow& w = Open();
    for (const Control* c :
         {&Panel().semi, &Panel().carrierIdOffset, &Panel().carrierIdHex, &Panel().database, &Panel().readDb,
          &Panel().setTimeDate, &Panel().fineTrim, &Panel().currentTemperature}) {
        EXPECT_TRUE(w.WidgetFor(*c)->isVisible());
    }
    SaveScreenshot(w, "main_window_all_switches");
}

TEST_F(MainWindowTest, ClicksApplyTheEnableRules) {
    WriteSettings("[settings]\nsemimode=1\nsemi=0\ndata_format_hex=0\nbluetooth=1\n");
    Open();
    PanelState& p = Panel();
    ASSERT_TRUE(Widget<QRadioButton>(p.formatIso11784)->isChecked());
    EXPECT_FALSE(Enabled(p.carrierIdOffset));

    Click(window->WidgetFor(p.semi));
    for (const Control* c : {&p.isoFdx, &p.tempNone, &p.cdb, &p.celsius, &p.formatHex, &p.iso11784Dec}) {
        EXPECT_FALSE(Enabled(*c));
    }
    EXPECT_TRUE(Enabled(p.carrierIdOffset));
    EXPECT_TRUE(Enabled(p.carrierIdAscii));

    Click(window->WidgetFor(p.semi));
    for (const Control* c : {&p.isoFdx, &p.tempNone, &p.formatHex, &p.formatIsoBde, &p.iso11784Industry}) {
        EXPECT_TRUE(Enabled(*c));
    }
    EXPECT_FALSE(Enabled(p.isoBdeDec));
    EXPECT_FALSE(Enabled(p.carrierIdLength));

    Click(window->WidgetFor(p.formatIsoBde));
    EXPECT_TRUE(Enabled(p.isoBdeHex));
    EXPECT_FALSE(Enabled(p.iso11784Hex));
    Click(window->WidgetFor(p.formatHex));
    EXPECT_FALSE(Enabled(p.isoBdeHex));
    EXPECT_FALSE(Enabled(p.iso11784Hex));

    Click(window->WidgetFor(p.bluetooth));
    EXPECT_FALSE(Enabled(p.bluetoothHid));
    EXPECT_FALSE(Enabled(p.bluetoothSerial));
    Click(window->WidgetFor(p.bluetooth));
    EXPECT_TRUE(Enabled(p.bluetoothSerial));
}

TEST_F(MainWindowTest, TagDataLimitStopsTypingButKeepsAStoredLongerText) {
    WriteSettings("[settings]\ndata=ABCDEFGHIJKLMNOPQRST\n");
    MainWindow& w = Open();
    QLineEdit* data = Widget<QLineEdit>(Panel().data);
    EXPECT_EQ(data->text(), "ABCDEFGHIJKLMNOPQRST");
    data->setFocus();
    QTest::keyClick(data, Qt::Key_Backspace);
    QTest::keyClicks(data, "XY"); // above the limit it can only shrink
    EXPECT_EQ(data->text(), "ABCDEFGHIJKLMNOPQRS");
    data->selectAll();
    QTest::keyClick(data, Qt::Key_Backspace);
    QTest::keyClicks(data, "0123456789ABCDEFXYZ");
    w.UpdateData(true);
    w.UpdateData(false);
    EXPECT_EQ(data->text(), "0123456789ABCDEF");
    EXPECT_EQ(Panel().data.text, "0123456789ABCDEF");
}

// A value the user never touched keeps its bytes through the window, even when they are not UTF-8 (a
// Windows editor writes Latin-1): the field shows replacement characters but must not store them.
TEST_F(MainWindowTest, UntouchedLatin1DataKeepsItsBytes) {
    WriteSettings("[settings]\ndata=\xE4\xF6\xFC\n");
    MainWindow& w = Open();
    w.UpdateData(true);
    EXPECT_EQ(Panel().data.text, "\xE4\xF6\xFC");
    Widget<QLineEdit>(Panel().data)->setText("NEU");
    w.UpdateData(true);
    EXPECT_EQ(Panel().data.text, "NEU"); // an edit still takes the field's text
}

TEST_F(MainWindowTest, LeavingARangeFieldCorrectsIt) {
    MainWindow& w = Open();
    QLineEdit* ton = Widget<QLineEdit>(Panel().ton);
    ton->setFocus();
    ton->setText("99");
    w.CommandEdit()->setFocus();
    EXPECT_EQ(ton->text(), "20");
    EXPECT_EQ(messages, std::vector<std::string>{"Switch off has to be between 1 and 20!"});
}

// Both byte protocols for a command typed and sent with Enter, and its reply in the receive window.
TEST_F(MainWindowTest, CommandSentWithEnterReachesThePeerAndTheReplyShows) {
    MainWindow& w = Open();
    ASSERT_TRUE(w.Dialog().Link().IsOpen());
    // The list shows the port's description; the bare name is what the program uses and stores.
    EXPECT_EQ(w.PortBox()->currentText(), QString(kPort) + " (virtual reader)");
    EXPECT_EQ(w.PortBox()->currentData().toString(), kPort);
    EXPECT_TRUE(w.Dialog().Link().ReceiveThreadRunning());

    w.CommandEdit()->setFocus();
    QTest::keyClicks(w.CommandEdit(), "VER");
    QTest::keyClick(w.CommandEdit(), Qt::Key_Return);
    EXPECT_EQ(peer.Read(2000, "\r"), "VER\r");
    EXPECT_EQ(w.TransmitLine()->text(), "5645520D");
    EXPECT_EQ(w.CommandEdit()->selectedText(), "VER");

    peer.Write("V1.213\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(w.ReceiveWindow()->toPlainText(), QString("V1.213\n"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(w.ReceiveLine()->text(), QString("56312E3231330D0A"), 3000);

    // The receive window shows what came in; a key typed there goes nowhere.
    w.ReceiveWindow()->setFocus();
    w.ReceiveWindow()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.ReceiveWindow(), "A");
    EXPECT_EQ(peer.Read(200), "");
    EXPECT_TRUE(messages.empty());
}

// Up and Down in the command line recall what was sent, as in a shell, and the history outlives the
// window.
TEST_F(MainWindowTest, CommandHistoryRecallsAndOutlivesTheWindow) {
    MainWindow& w = Open();
    QLineEdit* line = w.CommandEdit();
    line->setFocus();
    for (const char* command : {"VER", "RD 4"}) {
        QTest::keyClicks(line, command); // replaces the selected command before it
        QTest::keyClick(line, Qt::Key_Return);
        ASSERT_EQ(peer.Read(2000, "\r"), std::string(command) + "\r");
    }
    QTest::keyClicks(line, "WR");
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "RD 4");
    QTest::keyClick(line, Qt::Key_Up);
    EXPECT_EQ(line->text(), "VER");
    QTest::keyClick(line, Qt::Key_Down);
    QTest::keyClick(line, Qt::Key_Down);
    EXPECT_EQ(line->text(), "WR") << "past the newest: what was being typed";
    w.close();
    window.reset();

    EXPECT_EQ(profile.GetProfileString("Command_History", "Command2"), "RD 4");
    MainWindow& again = Open();
    QTest::keyClick(again.CommandEdit(), Qt::Key_Up);
    EXPECT_EQ(again.CommandEdit()->text(), "RD 4");
    EXPECT_TRUE(messages.empty());
}

// A flood of lines of every length runs the receive text through its trim many times over (cuts that
// fall inside a line and between CR and LF included): the window, updated by appending and cutting
// rather than replacing, ends up showing exactly the receive text.
TEST_F(MainWindowTest, AFloodOfLinesShowsExactlyTheTrimmedReceiveText) {
    MainWindow& w = Open();
    ASSERT_TRUE(w.Dialog().Link().ReceiveThreadRunning());
    std::string burst;
    for (int i = 0; i < 600; ++i) {
        burst += std::to_string(i) + std::string(static_cast<size_t>(i % 61), 'x') + "\r\n";
        if (i % 50 == 49) {
            peer.Write(burst); // in bursts, with the window handling events in between
            burst.clear();
            QTest::qWait(20);
        }
    }
    const auto windowText = [&] {
        QString text = QString::fromLatin1(w.Dialog().Console().ReceiveText().c_str());
        return text.replace("\r\n", "\n").replace('\r', '\n');
    };
    QTRY_VERIFY_WITH_TIMEOUT(windowText().endsWith(QString("599") + QString(599 % 61, 'x') + "\n"), 5000);
    EXPECT_GT(w.Dialog().Console().ReceiveText().size(), 7000u); // trimmed, not cleared
    QTRY_COMPARE_WITH_TIMEOUT(w.ReceiveWindow()->toPlainText(), windowText(), 3000);
}

// Long byte protocols scroll within the width the layout gives them: neither the window nor its
// minimum grows, so the user can always shrink it back.
TEST_F(MainWindowTest, LongCommandAndReplyLeaveTheWindowSizeAlone) {
    MainWindow& w = Open();
    QCoreApplication::processEvents();
    const QSize minimum = w.minimumSizeHint();
    const int width = w.width();
    SaveScreenshot(w, "main_window_before_long_lines");

    const std::string command(254, 'C');
    w.CommandEdit()->setText(QString::fromStdString(command));
    w.SendButton()->click();
    ASSERT_EQ(peer.Read(2000, "\r"), command + "\r");
    peer.Write(std::string(254, 'R') + "\r\n");
    const QString replyHex = QString("52").repeated(254) + "0D0A";
    QTRY_COMPARE_WITH_TIMEOUT(w.ReceiveLine()->text(), replyHex, 3000);
    QCoreApplication::processEvents();

    EXPECT_EQ(w.TransmitLine()->text(), QString("43").repeated(254) + "0D");
    EXPECT_EQ(w.ReceiveLine()->toolTip(), replyHex) << "the whole protocol on hover";
    EXPECT_EQ(w.minimumSizeHint(), minimum);
    EXPECT_EQ(w.width(), width);
    SaveScreenshot(w, "main_window_after_long_lines");
}

// Without the SEMI switch its frame stays, empty, so the column below keeps its place.
TEST_F(MainWindowTest, SemiFrameStaysWithoutItsSwitch) {
    MainWindow& w = Open();
    QWidget* semi = w.WidgetFor(Panel().semi);
    ASSERT_NE(semi, nullptr);
    auto* frame = qobject_cast<QGroupBox*>(semi->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(semi->isVisible());
    EXPECT_FALSE(w.WidgetFor(Panel().carrierIdOffset)->isVisible());
    EXPECT_TRUE(frame->isVisible());
    const int formatTop = w.WidgetFor(Panel().formatHex)->mapTo(&w, QPoint(0, 0)).y();
    w.close();
    window.reset();

    WriteSettings("[settings]\nsemimode=1\n");
    MainWindow& shown = Open();
    EXPECT_TRUE(shown.WidgetFor(Panel().semi)->isVisible());
    EXPECT_EQ(shown.WidgetFor(Panel().formatHex)->mapTo(&shown, QPoint(0, 0)).y(), formatTop)
        << "the column below the frame does not move";
}

// While a reader operation runs the window keeps painting, but input is dropped and closing is
// refused; afterwards both work again.
TEST_F(MainWindowTest, AnOperationTakesNoInputAndCannotBeClosed) {
    sim::VirtualReaderOptions options;
    options.name = "OstrelSim";
    options.replyDelayMs = 40; // long enough for the window to be poked mid-way
    sim::VirtualReader reader(options);
    std::string error;
    ASSERT_TRUE(reader.Start(&error)) << error;
    MainWindow& w = Open("OstrelSim");
    QPushButton* setup = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == "setup Ostrel") {
            setup = b;
        }
    }
    ASSERT_NE(setup, nullptr);

    bool pokedWhileBusy = false;
    int sendClicks = 0;
    QObject::connect(w.SendButton(), &QPushButton::clicked, [&] { ++sendClicks; });
    QTimer::singleShot(150, &w, [&] {
        pokedWhileBusy = w.Dialog().Busy();
        QTest::mouseClick(w.SendButton(), Qt::LeftButton);
        QTest::keyClick(w.CommandEdit(), Qt::Key_Return);
        w.close();
    });
    QTest::mouseClick(setup, Qt::LeftButton);
    EXPECT_TRUE(pokedWhileBusy);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(sendClicks, 0);
    EXPECT_EQ(messages, std::vector<std::string>{"Setup completed successfully"});
    const auto lines = reader.ReceivedLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "VSAVE");

    w.close();
    EXPECT_FALSE(w.isVisible());
}

// Every way out runs the close procedure: the profile and the settings file are written, the
// latter into the directory the program started in. (Esc is no way out: see trusted_window_test.)
enum class CloseBy { Exit, Window };

class MainWindowCloseTest : public MainWindowTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(MainWindowCloseTest, SavesProfileAndSettings) {
    MainWindow& w = Open();
    Widget<QLineEdit>(Panel().data)->setText("HELLO");
    // Typed but not yet checked: closing checks it as leaving the field would.
    QLineEdit* ton = Widget<QLineEdit>(Panel().ton);
    ton->setFocus();
    ton->setText("99");
    test::TempDir elsewhere;
    std::filesystem::current_path(elsewhere.Path());

    switch (GetParam()) {
    case CloseBy::Exit: {
        QAction* exit = nullptr;
        for (QAction* a : w.findChildren<QAction*>()) {
            if (a->text().remove(QChar('&')) == "Exit") {
                exit = a;
            }
        }
        ASSERT_NE(exit, nullptr);
        exit->trigger();
        break;
    }
    case CloseBy::Window:
        w.close();
        break;
    }
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Dialog().Link().IsOpen());
    EXPECT_EQ(GetPrivateProfileString("settings", "data", "", workDir.File("Ostrel Terminal.ini")), "HELLO");
    EXPECT_EQ(GetPrivateProfileString("settings", "ton", "", workDir.File("Ostrel Terminal.ini")), "20");
    EXPECT_EQ(messages, std::vector<std::string>{"Switch off has to be between 1 and 20!"});
    EXPECT_FALSE(std::filesystem::exists(elsewhere.File("Ostrel Terminal.ini")));
    EXPECT_EQ(profile.GetProfileString("COM_Settings", "COM_Port"), kPort);
    EXPECT_EQ(profile.GetProfileInt("COM_Settings", "Baudrate", 0), 19200);
}

INSTANTIATE_TEST_SUITE_P(Paths, MainWindowCloseTest, ::testing::Values(CloseBy::Exit, CloseBy::Window),
                         [](const auto& row) {
                             switch (row.param) {
                             case CloseBy::Exit:
                                 return std::string("MenuExit");
                             case CloseBy::Window:
                                 return std::string("TitleBarClose");
                             }
                             return std::string();
                         });

TEST(AboutViewTest, ShowsTheVersionBlock) {
    EnsureApplication();
    AboutView about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.windowTitle(), "Ostrel Terminal");
    EXPECT_EQ(about.ProductNameText(), "Ostrel Terminal");
    EXPECT_EQ(about.VersionText(), QString("V") + version::kProductVersion);
    EXPECT_EQ(about.CopyrightText(), version::kLegalCopyright);
    SaveScreenshot(about, "about_box");
}

TEST(PortSettingsDialogTest, ChoicesMapOntoTheRecord) {
    EnsureApplication();
    ComSettings start;
    PortSettingsDialog dialog("ttyUSB0", start);
    EXPECT_EQ(dialog.BaudRateBox()->currentText(), "19200");
    dialog.BaudRateBox()->setCurrentText("250000");
    dialog.DataBitsBox()->setCurrentText("7");
    dialog.ParityBox()->setCurrentIndex(dialog.ParityBox()->findData(kEvenParity));
    dialog.StopBitsBox()->setCurrentIndex(dialog.StopBitsBox()->findData(kTwoStopBits));
    dialog.FlowControlBox()->setCurrentIndex(1); // RTS/CTS
    dialog.DtrBox()->setCurrentIndex(dialog.DtrBox()->findData(kDtrControlEnable));
    ComSettings s = start;
    ASSERT_TRUE(dialog.Apply(s));
    EXPECT_EQ(s.BaudRate, 250000u);
    EXPECT_EQ(s.ByteSize, 7);
    EXPECT_EQ(s.Parity, kEvenParity);
    EXPECT_EQ(s.fParity, 1);
    EXPECT_EQ(s.StopBits, kTwoStopBits);
    EXPECT_EQ(s.fOutxCtsFlow, 1);
    EXPECT_EQ(s.fDtrControl, kDtrControlEnable);

    dialog.BaudRateBox()->setCurrentText("0");
    ComSettings unchanged = start;
    EXPECT_FALSE(dialog.Apply(unchanged));
    EXPECT_EQ(unchanged, start);
}

} // namespace
} // namespace ostrel
