#include "gui/scenario_runner.h"

#include "app/window_controls.h"
#include "gui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <functional>

// Qt's own entry for a key the window system delivers: the shortcut map (menu shortcuts, access letters)
// sees the key first, as it does for a person's key press. QtTest goes the same way.
// NOLINTNEXTLINE(readability-identifier-naming): Qt's name
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace ostrel {

namespace {

// The waits look again this often; a step that is not ready yet costs one look per interval.
constexpr int kLookIntervalMs = 50;

const char* ObjectNameOf(const std::string& control) {
    const auto row = FindWindowControl(control);
    return row ? row->objectName : "";
}

QString TextOf(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* pane = qobject_cast<const QPlainTextEdit*>(widget)) {
        return pane->toPlainText();
    }
    return {};
}

// A press and a release of the left button in the middle of widget, posted as the window system
// delivers them: the widget takes the focus as it would under a person's mouse, and a modal dialog the
// click opens does not hold up the driver.
void PostClick(QWidget* widget) {
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(centre);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global,
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void PostKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text, false, 1)) {
        return; // a shortcut took the key, as it would have from the keyboard
    }
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

int QtKey(const ScenarioStep& step) {
    if (step.text == "Return") {
        return Qt::Key_Return;
    }
    if (step.text == "Escape") {
        return Qt::Key_Escape;
    }
    if (step.text == "Tab") {
        return Qt::Key_Tab;
    }
    if (step.text == "F3") {
        return Qt::Key_F3;
    }
    if (step.text == "Backspace") {
        return Qt::Key_Backspace;
    }
    return step.virtualKey; // a letter: Qt's key code is its upper-case character too
}

QString KeyText(int key) {
    switch (key) {
    case Qt::Key_Return:
        return QStringLiteral("\r");
    case Qt::Key_Escape:
        return QString(QChar(0x1B));
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backspace:
        return QString(QChar(0x08));
    default:
        return {};
    }
}

// Where keys go: the focus widget, else the active window. A modal dialog takes the keys as soon as it
// shows, as the keyboard goes to it then, even before the window manager has made it the active window.
QWidget* KeyTarget() {
    QWidget* focus = QApplication::focusWidget();
    if (QWidget* modal = QApplication::activeModalWidget();
        modal != nullptr && modal->isVisible() && (focus == nullptr || focus->window() != modal)) {
        QWidget* inside = modal->focusWidget();
        return inside != nullptr ? inside : modal;
    }
    return focus != nullptr ? focus : QApplication::activeWindow();
}

template <class T> T* ShownTopLevel(const std::function<bool(T*)>& accept) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* typed = qobject_cast<T*>(top); typed != nullptr && typed->isVisible() && accept(typed)) {
            return typed;
        }
    }
    return nullptr;
}

} // namespace

QWidget* FindShownControl(const char* objectName) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) {
            continue;
        }
        if (top->objectName() == QLatin1String(objectName)) {
            return top;
        }
        for (QWidget* child : top->findChildren<QWidget*>(QLatin1String(objectName))) {
            if (child->isVisible()) {
                return child;
            }
        }
    }
    return nullptr;
}

void NameControl(QObject* object, const char* control) {
    const auto row = FindWindowControl(control);
    Q_ASSERT_X(row.has_value(), "NameControl", control);
    object->setObjectName(QLatin1String(row ? row->objectName : control));
}

ScenarioRunner::ScenarioRunner(MainWindow& window, std::vector<ScenarioStep> steps, QString outDir)
    : window_(window), steps_(std::move(steps)), outDir_(std::move(outDir)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    tsv_ = QString::fromLatin1(kShotsHeader);
}

void ScenarioRunner::Start() {
    static_cast<void>(QDir().mkpath(outDir_)); // a folder that cannot be made fails the first picture
    timer_.start(0);
}

void ScenarioRunner::Tick() {
    if (next_ >= steps_.size()) {
        return;
    }
    const ScenarioStep& step = steps_[next_];
    if (!stepStarted_) {
        stepStarted_ = true;
        lastWhy_.clear();
        deadline_ = std::chrono::steady_clock::now() + timeout_;
    }
    if (TryStep(step)) {
        std::printf("ok: line %d\n", step.line);
        std::fflush(stdout);
        stepStarted_ = false;
        ++next_;
        if (next_ < steps_.size()) {
            timer_.start(0);
        }
        return;
    }
    if (next_ >= steps_.size()) {
        return; // the step failed and ended the run
    }
    if (std::chrono::steady_clock::now() >= deadline_) {
        Fail(step, "timed out: " + lastWhy_);
        return;
    }
    timer_.start(kLookIntervalMs);
}

bool ScenarioRunner::TryStep(const ScenarioStep& step) {
    const char* objectName = ObjectNameOf(step.control);
    switch (step.action) {
    case ScenarioAction::Click: {
        auto* button = qobject_cast<QAbstractButton*>(FindShownControl(objectName));
        if (button == nullptr || !button->isEnabled()) {
            lastWhy_ = QString::fromLatin1("no enabled button %1").arg(QLatin1String(objectName));
            return false;
        }
        PostClick(button);
        return true;
    }
    case ScenarioAction::Menu: {
        QAction* action = window_.findChild<QAction*>(QLatin1String(objectName));
        if (action == nullptr || !action->isEnabled()) {
            lastWhy_ = QString::fromLatin1("no enabled menu command %1").arg(QLatin1String(objectName));
            return false;
        }
        QTimer::singleShot(0, action, &QAction::trigger);
        return true;
    }
    case ScenarioAction::Type: {
        QWidget* target = KeyTarget();
        if (target == nullptr) {
            ActivateMainWindow();
            return false;
        }
        for (const char c : step.text) {
            const QChar ch = QLatin1Char(c);
            const int key = ch.isLetter() ? ch.toUpper().unicode() : ch.unicode();
            PostKey(target, key, Qt::NoModifier, QString(ch));
        }
        return true;
    }
    case ScenarioAction::Key: {
        QWidget* target = KeyTarget();
        if (target == nullptr) {
            ActivateMainWindow();
            return false;
        }
        const int key = QtKey(step);
        if (step.alt) {
            // Posted: an access letter may open a modal dialog, which must not hold up the driver.
            QTimer::singleShot(0, target, [target, key] {
                PostKey(target, key, Qt::AltModifier, QString(QChar(key).toLower()));
            });
        } else {
            PostKey(target, key, Qt::NoModifier, KeyText(key));
        }
        return true;
    }
    case ScenarioAction::Expect: {
        QWidget* widget = FindShownControl(objectName);
        const QString text = widget != nullptr ? TextOf(widget) : QString();
        lastWhy_ = QString::fromLatin1("%1 shows \"%2\"").arg(QLatin1String(objectName), text.right(200));
        return text.contains(QString::fromStdString(step.text));
    }
    case ScenarioAction::Wait:
        lastWhy_ = QString::fromLatin1("%1 is not shown").arg(QLatin1String(objectName));
        return FindShownControl(objectName) != nullptr;
    case ScenarioAction::Gone:
        lastWhy_ = QString::fromLatin1("%1 is still shown").arg(QLatin1String(objectName));
        return FindShownControl(objectName) == nullptr;
    case ScenarioAction::Box: {
        const QString wanted = QString::fromStdString(step.text);
        QMessageBox* box = ShownTopLevel<QMessageBox>(std::function<bool(QMessageBox*)>(
            [&wanted](QMessageBox* b) { return b->text().contains(wanted); }));
        lastWhy_ = "no message box says \"" + wanted + "\"";
        if (box == nullptr) {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* other = qobject_cast<QMessageBox*>(modal)) {
                    lastWhy_ += ", the box shown says \"" + other->text() + "\"";
                }
            }
            return false;
        }
        if (step.button == BoxButton::None) {
            // The box stays for the next shot (a later box step answers it), once it is on the screen.
            lastWhy_ = "the box is not on the screen yet";
            return box->windowHandle() != nullptr && box->windowHandle()->isExposed();
        }
        const QMessageBox::StandardButton which = step.button == BoxButton::Yes  ? QMessageBox::Yes
                                                  : step.button == BoxButton::No ? QMessageBox::No
                                                                                 : QMessageBox::Ok;
        QAbstractButton* button = box->button(which);
        if (button == nullptr) {
            Fail(step, "the box has no such button");
            return false;
        }
        PostClick(button);
        return true;
    }
    case ScenarioAction::File: {
        QFileDialog* dialog =
            ShownTopLevel<QFileDialog>(std::function<bool(QFileDialog*)>([](QFileDialog*) { return true; }));
        lastWhy_ = "no file dialog";
        if (dialog == nullptr) {
            return false;
        }
        dialog->selectFile(QDir::current().absoluteFilePath(QString::fromStdString(step.text)));
        QTimer::singleShot(0, dialog, &QDialog::accept);
        return true;
    }
    case ScenarioAction::Shot:
        return Shot(step);
    case ScenarioAction::Timeout:
        timeout_ = std::chrono::seconds(step.seconds);
        return true;
    case ScenarioAction::Close:
        if (!WriteConsole()) {
            Fail(step, "cannot write console.txt in " + outDir_);
            return false;
        }
        QTimer::singleShot(0, &window_, &QWidget::close);
        return true;
    }
    return false;
}

// No window has the keyboard: the window manager has not activated the window (it may hold back a new
// window under load). A person clicks on the window's title then; this asks the window manager for it.
void ScenarioRunner::ActivateMainWindow() {
    lastWhy_ = "no window has the focus";
    if (QApplication::activeModalWidget() == nullptr) {
        window_.raise();
        window_.activateWindow();
    }
}

bool ScenarioRunner::Shot(const ScenarioStep& step) {
    QWidget* widget = FindShownControl(ObjectNameOf(step.control));
    if (widget == nullptr) {
        lastWhy_ =
            QString::fromLatin1("%1 is not shown for the picture").arg(QString::fromStdString(step.control));
        return false;
    }
    // A window just shown (a dialog opened by the step before) is in the picture only once the window
    // system has put it on the screen.
    const QWindow* shown = widget->window()->windowHandle();
    if (shown == nullptr || !shown->isExposed()) {
        lastWhy_ =
            QString::fromLatin1("%1 is not on the screen yet").arg(QString::fromStdString(step.control));
        return false;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap picture = screen != nullptr ? screen->grabWindow(0) : QPixmap();
    ++shots_;
    const QString file = QString::fromStdString(ShotFileName(shots_, step.text));
    if (picture.isNull() || !picture.save(QDir(outDir_).filePath(file), "PNG")) {
        Fail(step, "cannot take or save the picture " + file);
        return false;
    }
    // The control's rectangle in the picture's pixels (the screen's origin is the picture's).
    const qreal scale = picture.devicePixelRatio();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0)) - screen->geometry().topLeft();
    tsv_ += QString::fromStdString(ShotRow(
        step.text, file.toStdString(), step.control, qRound(origin.x() * scale), qRound(origin.y() * scale),
        qRound(widget->width() * scale), qRound(widget->height() * scale)));
    QFile tsv(QDir(outDir_).filePath("shots.tsv"));
    if (!tsv.open(QIODevice::WriteOnly | QIODevice::Truncate) || tsv.write(tsv_.toUtf8()) < 0) {
        Fail(step, "cannot write shots.tsv in " + outDir_);
        return false;
    }
    return true;
}

bool ScenarioRunner::WriteConsole() {
    QWidget* receive = FindShownControl(ObjectNameOf("receive"));
    QFile file(QDir(outDir_).filePath("console.txt"));
    return receive != nullptr && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(TextOf(receive).toUtf8() + "\n") >= 0;
}

void ScenarioRunner::Fail(const ScenarioStep& step, const QString& reason) {
    std::fprintf(stderr, "ostrel-terminal: scenario line %d failed: %s\n", step.line, qPrintable(reason));
    WriteConsole(); // best effort: what the console held when the step failed helps to see why
    next_ = steps_.size();
    QCoreApplication::exit(1);
}

} // namespace ostrel
