#include "gui/console_pane.h"

#include <QPaintEvent>
#include <QPainter>

namespace ostrel {

ConsolePane::ConsolePane(QWidget* parent) : QPlainTextEdit(parent) {
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

void ConsolePane::paintEvent(QPaintEvent* event) {
    // What the window would have drawn under the text: the viewport's fill, or the pane's style sheet
    // background showing through it. A style sheet's background colour is the viewport's palette
    // colour as well.
    {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), viewport()->palette().brush(viewport()->backgroundRole()));
    }
    QPlainTextEdit::paintEvent(event);
}

} // namespace ostrel
