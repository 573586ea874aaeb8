#include "gui/cursor_blink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

namespace ostrel {

CursorBlinkLimit::CursorBlinkLimit(QObject* parent, int blinkMs)
    : QObject(parent), flashMs_(QGuiApplication::styleHints()->cursorFlashTime()) {
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    quiet_->setInterval(blinkMs);
    connect(quiet_, &QTimer::timeout, this, &CursorBlinkLimit::StopBlinking);
    QCoreApplication::instance()->installEventFilter(this);
    // The window opens with the cursor blinking where it starts.
    quiet_->start();
}

CursorBlinkLimit::~CursorBlinkLimit() {
    QCoreApplication::instance()->removeEventFilter(this);
    // Other windows of the program (and tests that make another main window) blink as usual.
    QGuiApplication::styleHints()->setCursorFlashTime(flashMs_);
}

bool CursorBlinkLimit::Blinking() const {
    return QGuiApplication::styleHints()->cursorFlashTime() != 0;
}

void CursorBlinkLimit::StopBlinking() {
    // A flash time of 0 means a cursor that does not blink; the text widgets follow the change at once.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

bool CursorBlinkLimit::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::FocusIn:
        if (!Blinking()) {
            QGuiApplication::styleHints()->setCursorFlashTime(flashMs_);
        }
        // Restarting a running timer only moves its end: nothing wakes up for it while input goes on.
        quiet_->start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
