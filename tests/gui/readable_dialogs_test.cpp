// Every window the desktop program can show, opened over the real main window, and the contrast of each
// of its texts against the background drawn beneath it (at least 4.5:1, the usual accessibility rule).
// The colours are measured, not read from a style sheet: the text colour the widget's palette gives the
// style (after any style sheet has polished it), and the ink and the background in a picture of the
// window. A table (window, text, colours, ratio) is printed, and a picture of each dialog drawn over the
// main window is kept in the screenshot folder. Runs on the offscreen platform and on X11.
#include "base/messages.h"
#include "gui/download_progress_view.h"
#include "gui/main_window.h"
#include "platform/posix/virtual_port.h"
#include "window_sandbox.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <unistd.h>

namespace ostrel {
namespace {

constexpr double kMinimumContrast = 4.5; // WCAG 2 level AA for normal text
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

// The background of area and the pixel of area farthest from it in contrast. The background is the
// most frequent shade, counted in buckets of 16 levels per channel and taken as its bucket's mean: a
// button's face is a gradient of many near colours, each rarer than the text's one solid colour at a
// scale of 2, and counting exact colours took the text for the background.
std::pair<QColor, QColor> BackgroundAndInk(const QImage& image, const QRect& area) {
    struct Bucket {
        int n = 0;
        long r = 0, g = 0, b = 0;
    };
    std::map<QRgb, Bucket> buckets;
    std::map<QRgb, int> colours;
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xFF000000u;
            ++colours[pixel];
            Bucket& bucket = buckets[pixel & 0xFFF0F0F0u];
            ++bucket.n;
            bucket.r += qRed(pixel);
            bucket.g += qGreen(pixel);
            bucket.b += qBlue(pixel);
        }
    }
    QColor background = Qt::black;
    int most = -1;
    for (const auto& [key, bucket] : buckets) {
        if (bucket.n > most) {
            most = bucket.n;
            background = QColor(static_cast<int>(bucket.r / bucket.n), static_cast<int>(bucket.g / bucket.n),
                                static_cast<int>(bucket.b / bucket.n));
        }
    }
    QColor ink = background;
    double best = 1;
    for (const auto& entry : colours) {
        const double ratio = Contrast(QColor::fromRgb(entry.first), background);
        if (ratio > best) {
            best = ratio;
            ink = QColor::fromRgb(entry.first);
        }
    }
    return {background, ink};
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

// What a crawl calls a window it reached: its class and title ("QMessageBox Error").
std::string WindowName(QWidget* window) {
    const QString title = window->windowTitle();
    return std::string(window->metaObject()->className()) +
           (title.isEmpty() ? "" : " " + title.toStdString());
}

// Calls open(); every modal window that shows meanwhile (one after another, or nested: during may open
// more through a crawl of its own) is handed to during once and then dismissed, so that a click that
// shows several boxes in turn is walked whole.
void CrawlModals(const std::function<void()>& open, const std::function<void(QWidget*)>& during) {
    QWidget* before = QApplication::activeModalWidget();
    std::vector<QPointer<QWidget>> handled;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == before || !modal->isVisible() ||
            std::find(handled.begin(), handled.end(), modal) != handled.end()) {
            return;
        }
        handled.emplace_back(modal);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(modal));
        modal->activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(modal, 1000);
        during(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) {
            dialog->reject();
        }
    });
    poll.start();
    open();
    // A box posted by the click (a report from the receive thread) shows after it returned.
    QTest::qWait(50);
}

// The desktop's colour scheme the program meets: the system's light palette, or a dark one.
enum class DesktopScheme { Light, Dark };

QPalette DarkDesktopPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 45));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    p.setColor(QPalette::Text, QColor(235, 235, 235));
    p.setColor(QPalette::Button, QColor(60, 60, 60));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::ToolTipBase, QColor(30, 30, 30));
    p.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    p.setColor(QPalette::Highlight, QColor(48, 112, 192));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(150, 150, 150));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 150, 150));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(150, 150, 150));
    return p;
}

class ReadableDialogs : public ::testing::TestWithParam<DesktopScheme> {
  protected:
    void SetUp() override {
        if (const std::string skip = sandbox.Enter(); !skip.empty()) {
            GTEST_SKIP() << skip;
        }
        // Every part of the panel shows: the service switches on.
        sandbox.WriteSettings("[settings]\nsemimode=1\ncalibration=91\nfulliso=1\n");
        systemPalette = QApplication::palette();
        if (GetParam() == DesktopScheme::Dark) {
            QApplication::setPalette(DarkDesktopPalette());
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
        QApplication::setPalette(systemPalette);
        sandbox.Leave();
    }
    // Measures a window reached and pictures it over the main window, once per name.
    void Collect(QWidget* modal, const std::string& name) {
        if (!reached.insert(name).second) {
            return;
        }
        const auto measured = MeasureTexts(modal, name);
        EXPECT_FALSE(measured.empty()) << name << " shows no text";
        rows.insert(rows.end(), measured.begin(), measured.end());
        QString file = QString::fromStdString(Scheme() + "_" + name);
        // A file name every system takes: letters and digits, the rest as "_".
        for (QChar& c : file) {
            if (!c.isLetterOrNumber()) {
                c = '_';
            }
        }
        SaveOverWindow(*window, modal, file.toStdString());
    }
    // Crawls what open() shows, measuring each window it reaches.
    void Crawl(const std::function<void()>& open) {
        CrawlModals(open, [&](QWidget* modal) { Collect(modal, WindowName(modal)); });
    }
    std::string Scheme() const { return GetParam() == DesktopScheme::Dark ? "dark" : "light"; }

    test::WindowSandbox sandbox;
    test::TempDir& workDir = sandbox.workDir;
    AppProfile& profile = sandbox.profile;
    std::unique_ptr<MainWindow> window;
    QPalette systemPalette;
    std::vector<TextRow> rows;
    std::set<std::string> reached;
};

// The main window, then every window its menus, its port list and its buttons open (found by walking
// the window's own actions and buttons, not from a list), with the boxes those windows open in turn.
TEST_P(ReadableDialogs, EveryTextOfEveryWindowStandsOutFromItsBackground) {
    MainWindow& w = *window;
    Collect(&w, "main window");
    // The port settings dialog of the open port, and the box that refuses a rate over it.
    Crawl([&] { w.Dialog().OnConfigComPort(); });
    CrawlModals([&] { w.Dialog().OnConfigComPort(); },
                [&](QWidget* dialog) {
                    auto* baud = dialog->findChild<QComboBox*>();
                    ASSERT_NE(baud, nullptr);
                    baud->setCurrentText("0");
                    Crawl([dialog] { static_cast<QDialog*>(dialog)->accept(); });
                });
    // "Network port...", the list's last entry, and the refusal of a name that is none.
    QComboBox* ports = w.PortBox();
    CrawlModals([&] { emit ports->activated(ports->count() - 1); },
                [&](QWidget* dialog) {
                    Collect(dialog, WindowName(dialog));
                    if (auto* field = dialog->findChild<QLineEdit*>()) {
                        field->setText("telnet://nowhere");
                        Crawl([dialog] { static_cast<QDialog*>(dialog)->accept(); });
                    }
                });
    // Every menu entry; a switch is switched back. The update dialog's own file dialog and boxes too.
    // The guide's entry shows its error box (never a browser, even where a guide is installed).
    w.SetGuideOpener(
        [](const std::string& indexPath) -> Status { return Error(0, kMsgGuideNotInstalled + indexPath); });
    for (QAction* action : w.findChildren<QAction*>()) {
        const auto objects = action->associatedObjects();
        const bool inMenu = std::any_of(objects.begin(), objects.end(),
                                        [](QObject* o) { return qobject_cast<QMenu*>(o) != nullptr; });
        if (!inMenu || action->isSeparator() || action->menu() != nullptr || !action->isEnabled() ||
            action->text().remove('&') == "Exit") {
            continue;
        }
        CrawlModals([action] { action->trigger(); },
                    [&](QWidget* dialog) {
                        Collect(dialog, WindowName(dialog));
                        if (auto* view = qobject_cast<DownloadProgressView*>(dialog)) {
                            Crawl([view] { view->ErrorBox(kMsgNoBootloaderCommunication); });
                            if (auto* select = view->findChild<QPushButton*>("selectFile")) {
                                Crawl([select] { select->click(); });
                            }
                        }
                    });
        if (action->isCheckable()) {
            action->trigger();
        }
    }
    // Every button of the window, with the port closed so that each reader operation ends at once with
    // its report (a silent reader would make each wait out its time).
    w.Dialog().Link().StopReceiveThread();
    [[maybe_unused]] const Status closed = w.Dialog().Link().ClosePort();
    // Gone from the system too: a send does not open it again.
    UnregisterVirtualPort(test::WindowSandbox::kPort);
    for (QAbstractButton* button : w.findChildren<QAbstractButton*>()) {
        // "Connect" would open the port again, and each operation would then wait out a silent reader.
        if (button->isVisible() && button->isEnabled() && button->window() == &w &&
            button->objectName() != "connect") {
            Crawl([button] { button->click(); });
        }
    }
    // Boxes no click on a reader-less window reaches: success and the update's own failure.
    Crawl([&] { w.MessageBox(kMsgSetupDone, kAppCaption, MsgIcon::Information); });

    std::printf("Windows reached (%s desktop):\n", Scheme().c_str());
    for (const std::string& name : reached) {
        std::printf("  %s\n", name.c_str());
    }
    PrintTable(rows);
    for (const char* expected :
         {"QInputDialog Network port", "ostrel::DownloadProgressView Update Reader", "ostrel::AboutView",
          "ostrel::PortSettingsDialog", "QFileDialog", "QMessageBox Delete the reader"}) {
        EXPECT_TRUE(std::any_of(reached.begin(), reached.end(),
                                [&](const std::string& name) { return name.rfind(expected, 0) == 0; }))
            << expected << " was not reached";
    }
    for (const TextRow& r : rows) {
        if (r.enabled) {
            EXPECT_GE(r.ratio, kMinimumContrast)
                << r.window << ": \"" << r.text << "\" " << r.palette.name().toStdString() << " (ink "
                << r.ink.name().toStdString() << ") on " << r.background.name().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, ReadableDialogs,
                         ::testing::Values(DesktopScheme::Light, DesktopScheme::Dark), [](const auto& row) {
                             return std::string(row.param == DesktopScheme::Dark ? "DarkDesktop"
                                                                                 : "LightDesktop");
                         });

} // namespace
} // namespace ostrel
