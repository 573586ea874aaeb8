// Every window the desktop program can show, opened over the real main window, and the contrast of each
// of its texts against the background drawn beneath it (at least 4.5:1, the usual accessibility rule).
// The colours are measured, not read from a style sheet: the text colour the widget's palette gives the
// style (after any style sheet has polished it), and the ink and the background in a picture of the
// window. A table (window, text, colours, ratio) is printed, and a picture of each dialog drawn over the
// main window is kept in the screenshot folder. Runs on the offscreen platform and on X11.
#include "base/messages.h"
#include "gui/download_progress_view.h"
#include "gui/main_window.h"
#include "window_sandbox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace ostrel {
namespace {

constexpr double kMinimumContrast = 4.5; // WCAG 2 level AA for normal text
constexpr int kModalWaitMs = 10000;      // a dialog that never shows fails the test, not hangs it
constexpr int kChromeHeightPx = 80;      // the menu and status bars above and below the panel

// Relative luminance and contrast ratio as WCAG 2 defines them.
double Luminance(const QColor& c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TextRow {
    std::string window, text;
    QColor palette, ink, background;
    double ratio = 0; // the lower of the palette's and the ink's contrast
    bool enabled = true;
};

// The widget's text and the rectangle (in its own coordinates) where the style draws it; empty text
// for widgets without one.
std::pair<QString, QRect> TextAndArea(QWidget* w) {
    QStyle* style = w->style();
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return {label->pixmap().isNull() ? label->text() : QString(), label->contentsRect()};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(w)) {
            element = QStyle::SE_CheckBoxContents;
        } else if (qobject_cast<QRadioButton*>(w)) {
            element = QStyle::SE_RadioButtonContents;
        }
        return {button->text(), style->subElementRect(element, &opt, button)};
    }
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        // The title sits in the frame's top edge.
        return {box->title(), QRect(0, 0, box->width(), box->fontMetrics().height() + 4)};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.lineWidth = edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        return {edit->text(), style->subElementRect(QStyle::SE_LineEditContents, &opt, edit)};
    }
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable()) {
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.currentText = combo->currentText();
        return {combo->currentText(),
                style->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)};
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(w);
        view && view->model() && view->model()->rowCount(view->rootIndex()) > 0) {
        const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
        QRect item = view->visualRect(first);
        return {view->model()->data(first).toString(),
                QRect(view->viewport()->mapTo(view, item.topLeft()), item.size())};
    }
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) {
        return {text->toPlainText().left(40), text->viewport()->geometry()};
    }
    return {};
}

// The most frequent colour in area, and the pixel of area farthest from it in contrast.
std::pair<QColor, QColor> BackgroundAndInk(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xFF000000u];
        }
    }
    QRgb background = 0xFF000000u;
    int most = -1;
    for (const auto& [rgb, n] : counts) {
        if (n > most) {
            most = n;
            background = rgb;
        }
    }
    QColor ink = QColor::fromRgb(background);
    double best = 1;
    for (const auto& entry : counts) {
        const double ratio = Contrast(QColor::fromRgb(entry.first), QColor::fromRgb(background));
        if (ratio > best) {
            best = ratio;
            ink = QColor::fromRgb(entry.first);
        }
    }
    return {QColor::fromRgb(background), ink};
}

// Measures every visible text of the window (a top-level widget).
std::vector<TextRow> MeasureTexts(QWidget* window, const std::string& name) {
    // Selected text is drawn in the selection's colours; the field's own colours are measured.
    for (QLineEdit* edit : window->findChildren<QLineEdit*>()) {
        edit->deselect();
    }
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    const double scale = image.devicePixelRatio();
    std::vector<TextRow> rows;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window) {
            continue;
        }
        const auto [text, area] = TextAndArea(w);
        if (text.trimmed().isEmpty() || area.isEmpty()) {
            continue;
        }
        const QRect inWindow(w->mapTo(window, area.topLeft()) * scale, area.size() * scale);
        const auto [background, ink] = BackgroundAndInk(image, inWindow);
        const QPalette::ColorGroup group = !w->isEnabled()            ? QPalette::Disabled
                                           : window->isActiveWindow() ? QPalette::Active
                                                                      : QPalette::Inactive;
        TextRow row;
        row.window = name;
        row.text = QString(text).replace('\n', ' ').left(48).toStdString();
        row.palette = w->palette().color(group, w->foregroundRole());
        row.ink = ink;
        row.background = background;
        row.ratio = std::min(Contrast(row.palette, background), Contrast(ink, background));
        row.enabled = w->isEnabled();
        rows.push_back(row);
    }
    return rows;
}

void PrintTable(const std::vector<TextRow>& rows) {
    std::printf("%-22s | %-48s | %-7s | %-7s | %-7s | %s\n", "window", "text", "palette", "ink", "backgr.",
                "ratio");
    for (const TextRow& r : rows) {
        std::printf("%-22s | %-48s | %s | %s | %s | %5.2f%s\n", r.window.c_str(), r.text.c_str(),
                    qPrintable(r.palette.name()), qPrintable(r.ink.name()), qPrintable(r.background.name()),
                    r.ratio, r.enabled ? "" : " (disabled, exempt)");
    }
    std::fflush(stdout);
}

// A picture of the dialog drawn over the main window where a window manager puts it (centred on it).
void SaveOverWindow(QWidget& main, QWidget* dialog, const std::string& name) {
    std::filesystem::create_directories(OSTREL_SCREENSHOT_DIR);
    QPixmap picture = main.grab();
    if (dialog != &main) {
        const QPixmap top = dialog->grab();
        QPainter painter(&picture);
        const QSize logical = main.size();
        const QSize dialogSize = dialog->size();
        const QPoint at((logical.width() - dialogSize.width()) / 2,
                        (logical.height() - dialogSize.height()) / 2);
        painter.fillRect(QRect(at - QPoint(1, 1), dialogSize + QSize(2, 2)), Qt::darkGray);
        painter.drawPixmap(at, top);
    }
    const std::string path = std::string(OSTREL_SCREENSHOT_DIR) + "/dialog_" + name + ".png";
    EXPECT_TRUE(picture.save(QString::fromStdString(path))) << path;
}

// Calls open(), which shows a modal window and returns once it has closed; meanwhile runs during() on
// the window (which may open a nested one the same way) and then dismisses it. False when no window
// showed.
bool WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& during) {
    QWidget* before = QApplication::activeModalWidget();
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == before || !modal->isVisible()) {
            return;
        }
        poll.stop();
        seen = true;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
        modal->activateWindow();
        // Not every platform activates a window; it is measured either way.
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(modal, 1000);
        during(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) {
            dialog->reject();
        }
    });
    poll.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { poll.stop(); });
    deadline.start(kModalWaitMs);
    if (!seen) {
        open();
    }
    return seen;
}

QAction* MenuAction(QWidget& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

class ReadableDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string skip = sandbox.Enter(); !skip.empty()) {
            GTEST_SKIP() << skip;
        }
        window = std::make_unique<MainWindow>(profile);
        window->Initialize();
        // Large enough to show the whole panel unscrolled, whatever the screen: every text is measured
        // where it is drawn.
        if (auto* scroll = window->findChild<QScrollArea*>("contentScroll")) {
            window->resize(scroll->widget()->sizeHint() + QSize(0, kChromeHeightPx));
        }
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(window.get(), 1000);
    }
    void TearDown() override {
        if (window) {
            window->close();
            window.reset();
        }
        sandbox.Leave();
    }
    // Opens a window with open(), measures it (after prepare()) and pictures it over the main window.
    void Walk(const std::string& name, const std::function<void()>& open,
              const std::function<void(QWidget*)>& prepare = {}) {
        const bool shown = WhileModal(open, [&](QWidget* modal) {
            if (prepare) {
                prepare(modal);
            }
            Collect(modal, name);
        });
        EXPECT_TRUE(shown) << name << " did not show";
    }
    void Collect(QWidget* modal, const std::string& name) {
        const auto measured = MeasureTexts(modal, name);
        EXPECT_FALSE(measured.empty()) << name << " shows no text";
        rows.insert(rows.end(), measured.begin(), measured.end());
        SaveOverWindow(*window, modal, name);
    }

    test::WindowSandbox sandbox;
    test::TempDir& workDir = sandbox.workDir;
    AppProfile& profile = sandbox.profile;
    std::unique_ptr<MainWindow> window;
    std::vector<TextRow> rows;
};

TEST_F(ReadableDialogs, EveryTextOfEveryWindowStandsOutFromItsBackground) {
    MainWindow& w = *window;
    Collect(&w, "main window");
    Walk("error box", [&] { w.ErrorBox(std::string(kMsgFailedToOpen) + "ttyUSB7"); });
    Walk("message box", [&] { w.AfxMessageBox(kMsgSetupDone); });
    Walk("database saved box", [&] { w.AfxMessageBox(kMsgDatabaseSaved); });
    Walk("range box", [&] { w.AfxMessageBox(kMsgSwitchOffRange); });
    Walk("question box", [&] { w.MessageBox("Stop the update?", "Update Reader", MsgIcon::Question); });
    EXPECT_TRUE(WhileModal([&] { w.Dialog().OnConfigComPort(); },
                           [&](QWidget* dialog) {
                               Collect(dialog, "port settings");
                               // A rate no port takes is refused in a box over the port dialog.
                               auto* baud = dialog->findChild<QComboBox*>();
                               ASSERT_NE(baud, nullptr);
                               baud->setCurrentText("0");
                               EXPECT_TRUE(
                                   WhileModal([dialog] { static_cast<QDialog*>(dialog)->accept(); },
                                              [&](QWidget* box) { Collect(box, "port settings warning"); }));
                           }));
    Walk("about box", [&] { w.AboutAction()->trigger(); });
    QAction* update = MenuAction(w, "Update Ostrel Reader");
    ASSERT_NE(update, nullptr);
    Walk(
        "update dialog", [&] { update->trigger(); },
        [&](QWidget* dialog) {
            auto* view = qobject_cast<DownloadProgressView*>(dialog);
            ASSERT_NE(view, nullptr);
            EXPECT_TRUE(WhileModal([view] { view->ErrorBox(kMsgNoBootloaderCommunication); },
                                   [&](QWidget* box) { Collect(box, "update dialog box"); }));
            // Every state's text shows in the same labels: the status line and file title with a text.
            if (auto* status = dialog->findChild<QLabel*>("status")) {
                status->setText("Programming complete");
            }
            if (auto* title = dialog->findChild<QLabel*>("fileTitle")) {
                title->setText("reader-firmware");
            }
        });
    Walk("open file dialog", [&] {
        w.ChooseFile({"Select Update File", workDir.Path(), "", "Update Hex Files (*.hex)", false, false});
    });
    Walk("save file dialog", [&] {
        w.ChooseFile({"Save database", workDir.Path(), "db.xml", "XML Files (*.xml)", true, false});
    });

    PrintTable(rows);
    for (const TextRow& r : rows) {
        if (r.enabled) {
            EXPECT_GE(r.ratio, kMinimumContrast)
                << r.window << ": \"" << r.text << "\" " << r.palette.name().toStdString() << " (ink "
                << r.ink.name().toStdString() << ") on " << r.background.name().toStdString();
        }
    }
}

} // namespace
} // namespace ostrel
