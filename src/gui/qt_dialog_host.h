// The part of DialogHost that every Qt view implements the same way: message boxes, repainting,
// posting to the GUI thread, timers and file dialogs. A view derives from it (after QDialog) and adds
// UpdateData and ConfigurePort.
#pragma once

#include "platform/host.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QString;
class QTimer;
class QWidget;

namespace ostrel {

// The extension of the first pattern of a file dialog filter ("xml" for "*.xml (*.xml)"); empty when
// the filter names none (no filter, "*", "*.*").
QString FilterSuffix(const QString& filter);
// path with "." + the filter's extension added when its file name has no extension of its own: a name
// typed without one in a save dialog. Any other path is returned as it is.
QString WithFilterSuffix(const QString& path, const QString& filter);

class QtDialogHost : public DialogHost {
  public:
    // owner: the view itself; the boxes and dialogs are modal to it and timer and posted calls run in
    // its context.
    explicit QtDialogHost(QWidget* owner);
    ~QtDialogHost() override;
    QtDialogHost(const QtDialogHost&) = delete;
    QtDialogHost& operator=(const QtDialogHost&) = delete;

    // Yes/No for MsgIcon::Question (kIdYes or kIdNo), OK for every other icon (kIdOk). Once the
    // process reports to stderr (ReportToStderrFromNowOn), no box is shown: the text goes to stderr as
    // one "ostrel-terminal: CAPTION: TEXT" report and a question takes its cautious answer, kIdNo.
    int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override;
    // From now on every host of the process writes its boxes to stderr instead of showing them: a
    // shutdown by signal, when nobody may be at the screen to answer a modal box. Cannot be undone.
    static void ReportToStderrFromNowOn();
    static bool ReportingToStderr();
    // An error box was written to stderr since ReportToStderrFromNowOn.
    static bool ErrorReportedToStderr();
    void Refresh() override;
    void Post(std::function<void()> fn) override;
    void SetTimer(int id, int intervalMs, std::function<void()> fn) override;
    void KillTimer(int id) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

  protected:
    // Stops every timer, e.g. when the dialog behind the view goes away.
    void KillAllTimers();

  private:
    QWidget* owner_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

} // namespace ostrel
