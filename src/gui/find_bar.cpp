/*
 * Builds the Find row and searches the pane that pane_ returns at the moment of each search. Find
 * passes the pane's text and current selection to FindInText and selects the match it returns. The
 * closed_ and found_ handlers let the console stop following new lines when a match is selected
 * and resume when the bar closes. Enter, Shift+Enter and Esc reach the bar through its filter on
 * the field.
 */
#include "gui/find_bar.h"

#include "app/find_model.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

namespace ostrel {

FindBar::FindBar(std::function<QPlainTextEdit*()> pane, QWidget* parent)
    : QWidget(parent), pane_(std::move(pane)) {
    setObjectName("findBar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Find:"), this));
    field_ = new QLineEdit(this);
    field_->setObjectName("findText");
    // Enter and Esc are caught in eventFilter before the line edit itself handles them.
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    auto* previous = new QPushButton(tr("Previous"), this);
    // Not auto-default, so Enter in the field presses no button; the field's filter runs the
    // search instead.
    previous->setAutoDefault(false);
    connect(previous, &QPushButton::clicked, this, &FindBar::FindPrevious);
    row->addWidget(previous);
    auto* next = new QPushButton(tr("Next"), this);
    next->setAutoDefault(false);
    connect(next, &QPushButton::clicked, this, &FindBar::FindNext);
    row->addWidget(next);
    result_ = new QLabel(this);
    result_->setObjectName("findResult");
    row->addWidget(result_);
    auto* close = new QPushButton(tr("Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &FindBar::Close);
    row->addWidget(close);
    // textEdited fires only on the user's edits, so "not found" goes away as soon as the search
    // text changes.
    connect(field_, &QLineEdit::textEdited, result_, &QLabel::clear);
    hide();
}

void FindBar::Open() {
    show();
    field_->setFocus();
    field_->selectAll();
}

// Already hidden: false, and closed_ is not called, so the caller can tell that Esc found no bar
// to close.
bool FindBar::Close() {
    if (isHidden()) {
        return false;
    }
    hide();
    if (closed_) {
        closed_();
    }
    return true;
}

bool FindBar::FindNext() {
    return Find(false);
}

bool FindBar::FindPrevious() {
    return Find(true);
}

bool FindBar::Find(bool backward) {
    QPlainTextEdit* pane = pane_();
    const QString text = field_->text();
    // No pane or an empty field: no search runs and the result label is left as it was.
    if (pane == nullptr || text.isEmpty()) {
        return false;
    }
    // Where the match lies is the console's rule (FindInText); the bar only selects it. A search that
    // finds nothing leaves the cursor where it was.
    const QString all = pane->toPlainText();
    QTextCursor cursor = pane->textCursor();
    // Positions are UTF-16 units on both sides, the same units QTextCursor uses, so the match's at
    // and length go straight to setPosition.
    const auto match =
        FindInText(std::u16string_view(reinterpret_cast<const char16_t*>(all.utf16()), all.size()),
                   std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()),
                   static_cast<size_t>(cursor.selectionStart()), static_cast<size_t>(cursor.selectionEnd()),
                   !backward, false);
    const bool found = match.has_value();
    if (match) {
        // The anchor goes at the match's start and the cursor at its end: a match at 10 of length
        // 3 selects 10 to 13.
        cursor.setPosition(static_cast<int>(match->at));
        cursor.setPosition(static_cast<int>(match->at + match->length), QTextCursor::KeepAnchor);
        pane->setTextCursor(cursor);
    }
    result_->setText(found ? QString() : tr("not found"));
    if (found && found_) {
        found_();
    }
    return found;
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Enter searches backward, plain Enter forward.
            Find(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
        // Esc closes the bar here; it would otherwise reach the window and close it.
        if (key->key() == Qt::Key_Escape) {
            Close();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
