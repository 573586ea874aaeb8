#include "gui/qt_dialog_host.h"

#include "gui/qt_text.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdio>

namespace ostrel {

namespace {

// What a window manager's title bar takes besides the title: the icon and the buttons at both ends.
constexpr int kTitleBarChromePx = 150;

// A box is made at least as wide as its title needs, so that the title bar shows it whole ("Erro...nal"
// says nothing). A message box ignores a minimum width; a spacer in its grid is the way to widen it.
void FitTitle(QMessageBox& box, const QString& title) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) {
        return;
    }
    // The title bar shows the program's name after the title ("Setup failed — Ostrel Terminal"), in the
    // bold face most window managers use for it.
    QString shown = title;
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && program != title) {
        shown += QStringLiteral(" \u2014 ") + program;
    }
    QFont bold = box.font();
    bold.setBold(true);
    const int wanted = QFontMetrics(bold).horizontalAdvance(shown) + kTitleBarChromePx;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                  1, grid->columnCount());
}

QMessageBox::Icon BoxIcon(MsgIcon icon) {
    switch (icon) {
    case MsgIcon::None:
        return QMessageBox::NoIcon;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Exclamation:
        return QMessageBox::Warning;
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Releases a timer without destroying it now: it may be the one whose timeout is running. Stopped
// first so that it cannot fire once more before the deferred delete.
void Retire(std::unique_ptr<QTimer>& timer) {
    timer->stop();
    timer.release()->deleteLater();
}

} // namespace

QtDialogHost::QtDialogHost(QWidget* owner) : owner_(owner) {}

QtDialogHost::~QtDialogHost() = default;

namespace {

std::atomic<bool> g_reportToStderr{false};
std::atomic<bool> g_errorReported{false};

// The box's text as one report on stderr, with the message's CR LF line ends as plain line breaks.
int ReportOnStderr(const std::string& text, const std::string& caption, MsgIcon icon) {
    std::string line = text;
    for (size_t cr = line.find('\r'); cr != std::string::npos; cr = line.find('\r', cr)) {
        const bool crlf = cr + 1 < line.size() && line[cr + 1] == '\n';
        line.replace(cr, crlf ? 2 : 1, "\n");
    }
    std::fprintf(stderr, "ostrel-terminal: %s: %s\n", caption.c_str(), line.c_str());
    std::fflush(stderr);
    if (icon == MsgIcon::Error) {
        g_errorReported = true;
    }
    return icon == MsgIcon::Question ? kIdNo : kIdOk;
}

} // namespace

void QtDialogHost::ReportToStderrFromNowOn() {
    g_reportToStderr = true;
}

bool QtDialogHost::ReportingToStderr() {
    return g_reportToStderr;
}

bool QtDialogHost::ErrorReportedToStderr() {
    return g_errorReported;
}

int QtDialogHost::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) {
    if (g_reportToStderr) {
        return ReportOnStderr(text, caption, icon);
    }
    // Messages end lines with CR LF; the box shows plain line breaks.
    QString body = FromStd(text);
    body.replace("\r\n", "\n");
    body.replace('\r', '\n');
    QMessageBox box(owner_);
    box.setWindowTitle(FromStd(caption));
    // Messages carry port names and file paths; they are shown as typed, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(body);
    box.setIcon(BoxIcon(icon));
    if (icon == MsgIcon::Question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        FitTitle(box, box.windowTitle());
        // Every question asks before something that cannot be undone: Enter keeps things as they are.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? kIdYes : kIdNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    FitTitle(box, box.windowTitle());
    box.exec();
    return kIdOk;
}

void QtDialogHost::Refresh() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtDialogHost::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(owner_, std::move(fn), Qt::QueuedConnection);
}

void QtDialogHost::SetTimer(int id, int intervalMs, std::function<void()> fn) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(intervalMs);
    QObject::connect(timer.get(), &QTimer::timeout, owner_, std::move(fn));
    timer->start();
    if (auto old = timers_.find(id); old != timers_.end()) {
        Retire(old->second);
    }
    timers_[id] = std::move(timer);
}

void QtDialogHost::KillTimer(int id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        return;
    }
    Retire(it->second);
    timers_.erase(it);
}

void QtDialogHost::KillAllTimers() {
    for (auto& entry : timers_) {
        Retire(entry.second);
    }
    timers_.clear();
}

std::optional<std::string> QtDialogHost::ChooseFile(const FileDialogRequest& request) {
    QString dir = request.startDirectory.empty() ? QDir::currentPath() : FromStd(request.startDirectory);
    if (!request.fileName.empty()) {
        dir = QDir(dir).filePath(FromStd(request.fileName));
    }
    const QString title = FromStd(request.title);
    const QString filter = FromStd(request.filter);
    if (!request.save) {
        const QString path = QFileDialog::getOpenFileName(owner_, title, dir, filter);
        return path.isEmpty() ? std::nullopt : std::optional<std::string>(ToStd(path));
    }
    QFileDialog dialog(owner_, title, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (request.appends) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    // The dialog adds the extension itself, so the overwrite question names the file really written.
    dialog.setDefaultSuffix(FilterSuffix(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty()) {
        return std::nullopt;
    }
    // A platform dialog may ignore the default suffix.
    return ToStd(WithFilterSuffix(path, filter));
}

QString FilterSuffix(const QString& filter) {
    static const QRegularExpression firstPattern(R"(\*\.([A-Za-z0-9_]+))");
    const int open = static_cast<int>(filter.indexOf('('));
    const QRegularExpressionMatch match = firstPattern.match(filter, open < 0 ? 0 : open);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString WithFilterSuffix(const QString& path, const QString& filter) {
    const QString suffix = FilterSuffix(filter);
    if (suffix.isEmpty() || path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) {
        return path;
    }
    return path + "." + suffix;
}

} // namespace ostrel
