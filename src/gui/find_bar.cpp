#include "gui/find_bar.h"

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
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    auto* previous = new QPushButton(tr("Previous"), this);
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
    connect(field_, &QLineEdit::textEdited, result_, &QLabel::clear);
    hide();
}

void FindBar::Open() {
    show();
    field_->setFocus();
    field_->selectAll();
}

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
    if (pane == nullptr || text.isEmpty()) {
        return false;
    }
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = pane->find(text, flags);
    if (!found) {
        // Round again from the other end; the cursor stays where it was when that finds nothing either.
        const QTextCursor before = pane->textCursor();
        pane->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
        found = pane->find(text, flags);
        if (!found) {
            pane->setTextCursor(before);
        }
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
