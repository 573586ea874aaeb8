// The main window on screens smaller than its content: a laptop's 1366x768 and the logical 1280x720 of a
// scale factor of 1.5 on 1920x1080 or 2 on 2560x1440, each less a panel and a title bar. The window must
// fit, and every control of the console and the panel must be reachable by scrolling, with the menu and
// the status bar in view. With room enough, the window shows everything without scroll bars.
#include "gui/main_window.h"
#include "window_sandbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct ScreenCase {
    const char* name;
    QSize clientArea; // the screen in logical pixels less a 32 px panel and a 30 px title bar
};

class WindowFit : public ::testing::TestWithParam<ScreenCase> {
  protected:
    void SetUp() override {
        if (const std::string skip = sandbox.Enter(); !skip.empty()) {
            GTEST_SKIP() << skip;
        }
        // Every hidden group shown: the tallest the panel gets.
        sandbox.WriteSettings("[settings]\nsemimode=1\ncalibration=91\nfulliso=1\nsemi=0\n");
        window = std::make_unique<MainWindow>(profile);
        window->SetMessageBoxAnswer([](const std::string&, const std::string&, MsgIcon) { return kIdOk; });
        window->Initialize();
    }
    void TearDown() override {
        if (window) {
            window->close();
            window.reset();
        }
        sandbox.Leave();
    }

    test::WindowSandbox sandbox;
    AppProfile& profile = sandbox.profile;
    std::unique_ptr<MainWindow> window;
};

TEST_P(WindowFit, EveryControlIsReachableAndTheStatusBarInView) {
    const ScreenCase& screen = GetParam();
    MainWindow& w = *window;
    EXPECT_LE(w.minimumSizeHint().width(), screen.clientArea.width());
    EXPECT_LE(w.minimumSizeHint().height(), screen.clientArea.height());
    w.resize(screen.clientArea);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    EXPECT_EQ(w.size(), screen.clientArea) << "the window cannot be made as small as the screen";
    auto* scroll = w.findChild<QScrollArea*>("contentScroll");
    ASSERT_NE(scroll, nullptr);
    auto* status = w.findChild<QStatusBar*>();
    ASSERT_NE(status, nullptr);
    const QRect windowRect = w.rect();
    EXPECT_TRUE(windowRect.contains(QRect(status->mapTo(&w, QPoint(0, 0)), status->size())))
        << "the status bar is cut off";
    int controls = 0;
    for (QWidget* control : scroll->widget()->findChildren<QWidget*>()) {
        const bool interactive = qobject_cast<QAbstractButton*>(control) ||
                                 qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
                                 qobject_cast<QPlainTextEdit*>(control);
        if (!interactive || !control->isVisibleTo(&w) || control->parentWidget() == nullptr ||
            qobject_cast<QComboBox*>(control->parentWidget())) {
            continue;
        }
        ++controls;
        scroll->ensureWidgetVisible(control, 0, 0);
        QApplication::processEvents();
        const QRect inViewport(control->mapTo(scroll->viewport(), QPoint(0, 0)),
                               control->size().boundedTo(scroll->viewport()->size()));
        // Reachable: its centre can be clicked.
        EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport.center()))
            << screen.name << ": " << control->metaObject()->className() << " "
            << control->objectName().toStdString() << " \""
            << control->property("text").toString().toStdString() << "\" at " << inViewport.x() << ","
            << inViewport.y() << " " << inViewport.width() << "x" << inViewport.height()
            << " cannot be scrolled into the viewport of " << scroll->viewport()->width() << "x"
            << scroll->viewport()->height();
    }
    EXPECT_GT(controls, 40);
    std::printf("%s: window %dx%d, content %dx%d\n", screen.name, w.width(), w.height(),
                scroll->widget()->width(), scroll->widget()->height());
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowFit,
                         ::testing::Values(ScreenCase{"Laptop1366x768", {1366, 706}},
                                           ScreenCase{"Scale1_5On1920x1080", {1280, 658}},
                                           ScreenCase{"Scale2On2560x1440", {1280, 658}}),
                         [](const ::testing::TestParamInfo<ScreenCase>& row) { return row.param.name; });

// With room for it, the window opens as large as its content: no scroll bars, the layout as it was.
// Shown without a size of the test's own, as the program shows it.
TEST_F(WindowFit, DefaultSizeShowsEverythingWithoutScrolling) {
    MainWindow& w = *window;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QApplication::processEvents();
    auto* scroll = w.findChild<QScrollArea*>("contentScroll");
    ASSERT_NE(scroll, nullptr);
    const QSize available = w.screen()->availableGeometry().size();
    const QSize content = scroll->widget()->sizeHint();
    if (content.width() + 16 > available.width() || content.height() + 48 + 60 > available.height()) {
        GTEST_SKIP() << "the screen (" << available.width() << "x" << available.height()
                     << ") is smaller than the window's content";
    }
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(scroll->widget()->size(),
              scroll->widget()->sizeHint().expandedTo(scroll->widget()->minimumSizeHint()));
    std::printf("default: window %dx%d\n", w.width(), w.height());
}

} // namespace
} // namespace ostrel
