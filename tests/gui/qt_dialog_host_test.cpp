// The Qt host part the views share: timers replaced or killed from inside their own timeout, and the
// save dialog's default extension.
#include "gui/qt_dialog_host.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace ostrel {
namespace {

constexpr int kTimerId = 1;
constexpr int kIntervalMs = 5;
constexpr int kSettleMs = 100; // many intervals: a timer still alive would fire meanwhile

// The shared part alone, on a plain widget.
class BareHost : public QtDialogHost {
  public:
    using QtDialogHost::KillAllTimers;
    using QtDialogHost::QtDialogHost;
    void UpdateData(bool) override {}
    bool ConfigurePort(const std::string&, ComSettings&) override { return false; }
};

class QtDialogHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "test_gui";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        owner = std::make_unique<QWidget>();
        hostServices = std::make_unique<BareHost>(owner.get());
    }
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<BareHost> hostServices;
};

TEST_F(QtDialogHostTest, TimerReplacedFromItsOwnTimeoutHandsOverToTheNewOne) {
    BareHost& services = *hostServices;
    int firstCalls = 0;
    int secondCalls = 0;
    services.SetTimer(kTimerId, kIntervalMs, [&] {
        ++firstCalls;
        services.SetTimer(kTimerId, kIntervalMs, [&] { ++secondCalls; });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondCalls >= 3; }, 2000));
    EXPECT_EQ(firstCalls, 1);
}

TEST_F(QtDialogHostTest, KilledTimersNeverFireAgain) {
    BareHost& services = *hostServices;
    int selfKilled = 0;
    int other = 0;
    services.SetTimer(kTimerId, kIntervalMs, [&] {
        ++selfKilled;
        services.KillTimer(kTimerId);
    });
    services.SetTimer(kTimerId + 1, kIntervalMs, [&] { ++other; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return selfKilled > 0 && other > 0; }, 2000));
    services.KillAllTimers();
    const int otherAtKill = other;
    QTest::qWait(kSettleMs);
    EXPECT_EQ(selfKilled, 1);
    EXPECT_EQ(other, otherAtKill);
}

struct SuffixCase {
    const char* name;
    const char* path;
    const char* filter;
    const char* expected;
};

class FilterSuffixTest : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(FilterSuffixTest, AddsTheFilterExtensionOnlyToANameWithoutOne) {
    const SuffixCase& c = GetParam();
    EXPECT_EQ(WithFilterSuffix(c.path, c.filter), QString(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, FilterSuffixTest,
    ::testing::Values(SuffixCase{"NoExtension", "/tmp/db", "*.xml (*.xml)", "/tmp/db.xml"},
                      SuffixCase{"SameExtension", "/tmp/db.xml", "*.xml (*.xml)", "/tmp/db.xml"},
                      SuffixCase{"OtherExtensionKept", "/tmp/db.txt", "*.xml (*.xml)", "/tmp/db.txt"},
                      SuffixCase{"DotInTheFolderOnly", "/tmp/v1.2/db", "*.xml (*.xml)", "/tmp/v1.2/db.xml"},
                      SuffixCase{"FirstPatternWins", "/tmp/fw", "Intel HEX (*.hex *.ihx)", "/tmp/fw.hex"},
                      SuffixCase{"AnyFileFilter", "/tmp/db", "All files (*)", "/tmp/db"},
                      SuffixCase{"NoFilter", "/tmp/db", "", "/tmp/db"}),
    [](const ::testing::TestParamInfo<SuffixCase>& row) { return std::string(row.param.name); });

TEST_F(QtDialogHostTest, SaveDialogAddsTheExtensionToATypedName) {
    const QString dir = QDir::tempPath();
    bool typed = false;
    // The dialog is modal: it is answered from the event loop it runs.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        dialog->selectFile("ostrel-db-export");
        typed = true;
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTimer::singleShot(3000, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close(); // a platform dialog the test cannot type into
        }
    });
    FileDialogRequest request;
    request.title = "Save As";
    request.startDirectory = dir.toStdString();
    request.filter = "*.xml (*.xml)";
    request.save = true;
    const std::optional<std::string> chosen = hostServices->ChooseFile(request);
    if (!typed) {
        GTEST_SKIP() << "the platform's own file dialog cannot be answered from a test";
    }
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, QDir(dir).filePath("ostrel-db-export.xml").toStdString());
}

// After a shutdown signal every host of the process (the update dialog's too) reports on stderr and
// never waits for an answer; a question takes its cautious answer. The switch cannot be undone, so it
// is tried in a child process.
TEST_F(QtDialogHostTest, AfterASignalBoxesBecomeReportsOnStderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QtDialogHost::ReportToStderrFromNowOn();
            const bool asked =
                hostServices->MessageBox("Replace it?", "Question", MsgIcon::Question) == kIdNo;
            const bool told =
                hostServices->MessageBox("Programming Failed\r\nRetry", "Error", MsgIcon::Error) == kIdOk;
            std::exit(asked && told && QtDialogHost::ErrorReportedToStderr() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "ostrel-terminal: Error: Programming Failed\nRetry");
}

// A short message under a long title: the box is wide enough for the title bar to show the title and
// the program's name whole, in bold ("Reader se...el Terminal" says nothing).
TEST_F(QtDialogHostTest, AResultBoxIsAsWideAsItsWholeTitle) {
    const QString kept = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("Ostrel Terminal");
    for (const char* caption : {"Setup completed", "Database not read", "Reader setup failed"}) {
        int width = 0;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            width = box->width();
            box->close();
        });
        (void)hostServices->MessageBox("OK", caption, MsgIcon::Information);
        QFont bold = owner->font();
        bold.setBold(true);
        const QString title = QString(caption) + QStringLiteral(" \u2014 Ostrel Terminal");
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(title) + 100) << caption;
    }
    QGuiApplication::setApplicationDisplayName(kept);
}

// A question asks before something that cannot be undone ("delete db", stopping a running update):
// Enter answers No.
TEST_F(QtDialogHostTest, EnterOnAQuestionAnswersNo) {
    QTimer::singleShot(0, [] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(hostServices->MessageBox("Delete every record?", "Delete", MsgIcon::Question), kIdNo);
}

} // namespace
} // namespace ostrel
