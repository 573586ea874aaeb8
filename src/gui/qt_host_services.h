// The part of DialogHost that every Qt view implements the same way: message boxes, repainting,
// posting to the GUI thread, timers and file dialogs. A view owns one and forwards to it.
#pragma once

#include "platform/host.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QTimer;
class QWidget;

namespace ostrel {

class QtHostServices {
  public:
    // owner: the view the boxes and dialogs are modal to and the context timer and posted calls run
    // in; it outlives this object (it is the view holding it).
    explicit QtHostServices(QWidget* owner);
    ~QtHostServices();
    QtHostServices(const QtHostServices&) = delete;
    QtHostServices& operator=(const QtHostServices&) = delete;

    // Yes/No for MsgIcon::Question (kIdYes or kIdNo), OK for every other icon (kIdOk).
    int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon);
    void Refresh();
    void Post(std::function<void()> fn);
    void SetTimer(int id, int intervalMs, std::function<void()> fn);
    void KillTimer(int id);
    // Stops every timer, e.g. when the dialog behind the view goes away.
    void KillAllTimers();
    std::optional<std::string> ChooseFile(const FileDialogRequest& request);

  private:
    QWidget* owner_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

} // namespace ostrel
