// The console's Find bar: a search field with "Previous" and "Next" under the console, opened by
// Ctrl+F. It searches the pane the console shows (the receive text or the hex view), ignoring case and
// wrapping round at either end; Enter finds the next match, Shift+Enter the previous, Esc closes the
// bar. A pane with a match selected stops following new lines, so the match stays in view; closing the
// bar makes it follow them again.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace ostrel {

class FindBar : public QWidget {
    Q_OBJECT
  public:
    // pane: the pane to search, asked at each search (the console may have switched panes).
    FindBar(std::function<QPlainTextEdit*()> pane, QWidget* parent);

    // Shows the bar with its field focused and its text selected.
    void Open();
    // Hides the bar (Esc, "Close"): the pane follows the newest line again, as it does after Resume.
    // False when the bar was not open.
    bool Close();
    // Called when the bar closes, to put the pane back to following.
    void SetClosedHandler(std::function<void()> handler) { closed_ = std::move(handler); }
    // Called when a search selected a match, which the pane then holds in view.
    void SetFoundHandler(std::function<void()> handler) { found_ = std::move(handler); }
    // Selects the next (or previous) match of the field's text after (before) the pane's cursor,
    // wrapping round once; false, and "not found" shown, when the pane holds none.
    bool FindNext();
    bool FindPrevious();
    QLineEdit* Field() const { return field_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool Find(bool backward);

    std::function<QPlainTextEdit*()> pane_;
    QLineEdit* field_ = nullptr;
    QLabel* result_ = nullptr;
    std::function<void()> closed_;
    std::function<void()> found_;
};

} // namespace ostrel
