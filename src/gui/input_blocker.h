// Keeps a window painting but deaf to the user while a reader operation runs on its thread.
#pragma once

#include <QObject>

class QWidget;

namespace ostrel {

// An application-wide event filter that swallows keyboard and mouse input aimed at one window while
// active; the window's own message boxes (other windows) stay usable.
class InputBlocker : public QObject {
  public:
    explicit InputBlocker(QWidget* window) : window_(window) {}
    bool active = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
};

} // namespace ostrel
