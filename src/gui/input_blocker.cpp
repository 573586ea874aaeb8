/*
 * An event filter that, while active is set, swallows keyboard and mouse events aimed at any
 * widget inside one window.
 */
#include "gui/input_blocker.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <iterator>

namespace ostrel {

namespace {

// Keyboard and mouse input; paint, timer and posted events still run.
constexpr QEvent::Type kInputEvents[] = {
    QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
    QEvent::KeyPress,         QEvent::KeyRelease,         QEvent::Wheel,
    QEvent::Shortcut,         QEvent::ShortcutOverride};

bool IsInputEvent(QEvent::Type type) {
    return std::find(std::begin(kInputEvents), std::end(kInputEvents), type) != std::end(kInputEvents);
}

} // namespace

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
    // Non-input events, non-widget objects and an inactive blocker all pass through.
    if (!active || !IsInputEvent(event->type()) || !watched->isWidgetType()) {
        return false;
    }
    // Compares top-level windows: a click on a button inside window_ is eaten, while one in a
    // message box, whose window() is the box, goes through.
    return static_cast<QWidget*>(watched)->window() == window_;
}

} // namespace ostrel
