// The console's tools in the real main window: stamps and the hex view through a flood of lines, Find,
// the text size kept in the profile, "Save console as..." with its failure, and the traffic log.
#include "gui/console_view.h"
#include "gui/cursor_blink.h"
#include "gui/find_bar.h"
#include "gui/hex_view.h"
#include "gui/main_window.h"
#include "settings/console_profile.h"
#include "window_sandbox.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace ostrel {
namespace {

class ConsoleTools : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string skip = sandbox.Enter(); !skip.empty()) {
            GTEST_SKIP() << skip;
        }
    }
    void TearDown() override {
        window.reset();
        sandbox.Leave();
    }
    MainWindow& Open() {
        window = std::make_unique<MainWindow>(sandbox.profile);
        window->SetMessageBoxAnswer([this](const std::string& text, const std::string&, MsgIcon) {
            messages.push_back(text);
            return kIdOk;
        });
        window->Initialize();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    QAction* Action(const char* name) {
        auto* action = window->findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        return action;
    }
    ConsoleView* Console() { return window->findChild<ConsoleView*>(); }

    test::WindowSandbox sandbox;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> messages;
};

// 2000 lines in bursts with stamps and the hex view on: both panes end on the last line, stamped, and
// the hex view holds no more rows than its log keeps.
TEST_F(ConsoleTools, StampsAndHexViewKeepUpWithAFlood) {
    MainWindow& w = Open();
    Action("timestamps")->trigger();
    Action("hexView")->trigger();
    ASSERT_TRUE(Console()->HexViewShown());
    std::string burst;
    for (int i = 0; i < 2000; ++i) {
        burst += "TAG " + std::to_string(i) + "\r\n";
        if (i % 100 == 99) {
            sandbox.peer.Write(burst);
            burst.clear();
            QTest::qWait(10);
        }
    }
    HexView* hex = Console()->HexWindow();
    const QString lastRow = "RX 54 41 47 20 31 39 39 39 0D 0A  |TAG 1999..|"; // "TAG 1999" CR LF
    QTRY_VERIFY_WITH_TIMEOUT(hex->document()->lastBlock().text().endsWith(lastRow), 5000);
    const SessionHexLog& log = w.Dialog().HexLog();
    EXPECT_EQ(static_cast<uint64_t>(hex->document()->blockCount()), log.NextRow() - log.FirstRow());
    QStringList shown;
    for (const std::string& row : log.RowsFrom(0).rows) {
        shown.append(HexRowText(row));
    }
    EXPECT_EQ(hex->toPlainText(), shown.join('\n'));
    EXPECT_TRUE(std::regex_match(hex->document()->lastBlock().text().toStdString(),
                                 std::regex(R"(\d\d:\d\d:\d\d\.\d{3} RX 54 .*)")));
    const std::string text = w.Dialog().Console().ReceiveText();
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} TAG 1999\r\n$)"))) << text;
    Action("hexView")->trigger();
    EXPECT_FALSE(Console()->HexViewShown());
    QTRY_VERIFY_WITH_TIMEOUT(w.ReceiveWindow()->toPlainText().endsWith("TAG 1999\n"), 3000);
    EXPECT_TRUE(messages.empty());
}

// Each pane paints its own background (the window leaves the widgets behind it alone): with lines in it,
// it shows its background colour with the text's ink on it, both panes.
TEST_F(ConsoleTools, PanesShowTheirTextOnTheirOwnBackground) {
    MainWindow& w = Open();
    sandbox.peer.Write("ALPHA one\r\nBRAVO two\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(w.ReceiveWindow()->toPlainText().endsWith("BRAVO two\n"), 3000);
    for (const bool hex : {false, true}) {
        SCOPED_TRACE(hex ? "hex view" : "receive window");
        if (hex) {
            Action("hexView")->trigger();
        }
        QPlainTextEdit* pane = Console()->ShownPane();
        QTRY_VERIFY_WITH_TIMEOUT(
            pane->toPlainText().contains("BRAVO") || pane->toPlainText().contains("42 52"), 3000);
        const QImage image = pane->viewport()->grab().toImage();
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ++counts[image.pixel(x, y) | 0xFF000000u];
            }
        }
        const auto most = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        const QColor base = pane->viewport()->palette().color(pane->viewport()->backgroundRole());
        EXPECT_EQ(QColor(most->first).name(), base.name());
        const QColor ink = pane->palette().color(QPalette::Text);
        EXPECT_NE(ink.name(), base.name());
        EXPECT_TRUE(std::any_of(counts.begin(), counts.end(), [&](const auto& c) {
            return std::abs(qGray(c.first) - ink.lightness()) < 64;
        }));
    }
}

// Each row of the hex view ends with its characters, a dot for a byte that is no printable character.
TEST(HexRowTextTest, AddsTheCharacters) {
    EXPECT_EQ(HexRowText("RX 4F 4B 0D 0A"), "RX 4F 4B 0D 0A  |OK..|");
    EXPECT_EQ(HexRowText("12:00:01.002 TX 56 7F 0D"), "12:00:01.002 TX 56 7F 0D  |V..|");
    EXPECT_EQ(HexRowText("RX 0A"), "RX 0A  |.|");
}

TEST_F(ConsoleTools, FindGoesForwardAndBackAndWrapsRound) {
    MainWindow& w = Open();
    sandbox.peer.Write("alpha\r\nbeta\r\nALPHA two\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(w.ReceiveWindow()->toPlainText().endsWith("ALPHA two\n"), 3000);
    Action("find")->trigger();
    FindBar* find = Console()->Finder();
    EXPECT_TRUE(find->isVisible());
    QTest::keyClicks(find->Field(), "alpha");
    QPlainTextEdit* pane = w.ReceiveWindow();
    pane->moveCursor(QTextCursor::Start);
    ASSERT_TRUE(find->FindNext());
    EXPECT_EQ(pane->textCursor().selectionStart(), 0);
    ASSERT_TRUE(find->FindNext()); // case is ignored
    EXPECT_EQ(pane->textCursor().selectedText(), "ALPHA");
    ASSERT_TRUE(find->FindNext()); // round to the first again
    EXPECT_EQ(pane->textCursor().selectionStart(), 0);
    ASSERT_TRUE(find->FindPrevious()); // and back round to the last
    EXPECT_EQ(pane->textCursor().selectedText(), "ALPHA");
    find->Field()->setText("gamma");
    EXPECT_FALSE(find->FindNext());
    EXPECT_EQ(find->findChild<QLabel*>("findResult")->text(), "not found");
    EXPECT_EQ(pane->textCursor().selectedText(), "ALPHA") << "a search that finds nothing moves nothing";
    // Esc closes the bar, not the window.
    QTest::keyClick(find->Field(), Qt::Key_Escape);
    EXPECT_FALSE(find->isVisible());
    EXPECT_TRUE(w.isVisible());
}

TEST_F(ConsoleTools, TextSizeIsKeptInTheProfile) {
    MainWindow& w = Open();
    const int points = w.ReceiveWindow()->font().pointSize();
    Action("fontLarger")->trigger();
    Action("fontLarger")->trigger();
    Action("fontSmaller")->trigger();
    EXPECT_EQ(w.ReceiveWindow()->font().pointSize(), points + 1);
    EXPECT_EQ(Console()->HexWindow()->font().pointSize(), points + 1);
    w.close();
    EXPECT_EQ(ReadConsoleFontSize(sandbox.profile), points + 1);
    window.reset();
    MainWindow& again = Open();
    EXPECT_EQ(again.ReceiveWindow()->font().pointSize(), points + 1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(ConsoleTools, SaveConsoleWritesTheTextOrSaysWhyNot) {
    MainWindow& w = Open();
    sandbox.peer.Write("first\r\nsecond\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(w.ReceiveWindow()->toPlainText().endsWith("second\n"), 3000);
    std::string answer = sandbox.workDir.File("console.txt");
    w.SetFileDialogAnswer([&](const FileDialogRequest&) { return std::optional<std::string>(answer); });
    Action("saveConsole")->trigger();
    EXPECT_EQ(test::ReadFile(answer), "first\r\nsecond\r\n");
    Action("hexView")->trigger();
    Action("saveConsole")->trigger();
    EXPECT_EQ(test::ReadFile(answer), "RX 66 69 72 73 74 0D 0A\r\nRX 73 65 63 6F 6E 64 0D 0A\r\n");
    // Each save says where the text went.
    EXPECT_EQ(messages, std::vector<std::string>(2, kMsgConsoleSaved + answer));

    messages.clear();
    answer = sandbox.workDir.File("no such folder/console.txt");
    Action("saveConsole")->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(answer), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("No such file or directory"), std::string::npos) << messages[0];
}

// File > "Log traffic to file...": both directions go to the chosen file while the status bar says so;
// choosing the menu entry again ends the log.
TEST_F(ConsoleTools, TrafficLogRecordsBothDirectionsUntilStopped) {
    MainWindow& w = Open();
    const std::string path = sandbox.workDir.File("session.log");
    std::vector<FileDialogRequest> asked;
    w.SetFileDialogAnswer([&](const FileDialogRequest& request) {
        asked.push_back(request);
        return std::optional<std::string>(path);
    });
    QAction* action = w.TrafficLogAction();
    EXPECT_EQ(action->text().remove(QChar('&')), "Log traffic to file...");
    action->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].save && asked[0].appends) << "appending: no question about replacing the file";
    EXPECT_EQ(w.TrafficStatusText(), "traffic log: session.log");
    EXPECT_EQ(action->text().remove(QChar('&')), "Stop traffic log");

    QTest::keyClicks(w.CommandEdit(), "VER");
    QTest::keyClick(w.CommandEdit(), Qt::Key_Return);
    ASSERT_EQ(sandbox.peer.Read(2000, "\r"), "VER\r");
    sandbox.peer.Write("OSTREL V1.2\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(w.ReceiveWindow()->toPlainText(), QString("OSTREL V1.2\n"), 3000);
    action->trigger();
    EXPECT_EQ(asked.size(), 1u) << "stopping asks for no file";
    EXPECT_EQ(w.TrafficStatusText(), "");
    EXPECT_EQ(action->text().remove(QChar('&')), "Log traffic to file...");
    const std::regex lines("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} >> VER\n"
                           "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} << OSTREL V1\\.2\n");
    const std::string log = test::ReadFile(path);
    EXPECT_TRUE(std::regex_match(log, lines)) << log;
    EXPECT_TRUE(messages.empty());
}

// The cursor blinks after input and stops once the window has been left alone, so an idle window has no
// blink timer waking it; the next key press brings the blinking back.
TEST_F(ConsoleTools, CursorStopsBlinkingWhenLeftAlone) {
    MainWindow& w = Open();
    constexpr int kBlinkMs = 50;
    CursorBlinkLimit limit(&w, kBlinkMs);
    EXPECT_TRUE(limit.Blinking());
    QTRY_VERIFY_WITH_TIMEOUT(!limit.Blinking(), 2000);
    QTest::keyClick(w.CommandEdit(), Qt::Key_A);
    EXPECT_TRUE(limit.Blinking());
    QTRY_VERIFY_WITH_TIMEOUT(!limit.Blinking(), 2000);
}

} // namespace
} // namespace ostrel
