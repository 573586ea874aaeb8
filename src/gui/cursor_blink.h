// The text cursor blinks only while someone is using the window: for a while after the last key press,
// click or focus change, then it stays lit. A blinking cursor wakes the program twice a second; a
// window left connected and idle on a bench for hours should cost nothing, as a terminal does.
#pragma once

#include <QObject>

class QTimer;

namespace ostrel {

// How long the cursor blinks after the last input, as desktops that stop the blink commonly do.
inline constexpr int kCursorBlinkAfterInputMs = 10000;

class CursorBlinkLimit : public QObject {
    Q_OBJECT
  public:
    // Watches the application's input from now on; blinkMs: how long the cursor blinks after input
    // (tests give a short time). The system's blink period is kept for the times the cursor blinks.
    explicit CursorBlinkLimit(QObject* parent, int blinkMs = kCursorBlinkAfterInputMs);
    ~CursorBlinkLimit() override;

    // Whether the cursor blinks now.
    bool Blinking() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void StopBlinking();

    QTimer* quiet_ = nullptr; // runs while the cursor blinks; its end lights the cursor for good
    int flashMs_ = 0;         // the system's blink period
};

} // namespace ostrel
