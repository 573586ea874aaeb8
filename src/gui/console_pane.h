// A pane of the console (the receive window, the hex view): a plain text view whose viewport paints its
// own background and so counts as opaque. A busy console repaints its pane many times a second; a pane
// that is not opaque (a style sheet's background takes the viewport's fill away) has every widget
// behind it painted first, each of those repaints.
#pragma once

#include <QPlainTextEdit>

namespace ostrel {

class ConsolePane : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit ConsolePane(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ostrel
