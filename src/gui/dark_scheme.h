// The windows' colours and fonts: the dark scheme (white text on black, white edit fields with black
// text, a red frame), the console's monospace font and the small hint font.
#pragma once

#include <QFont>

class QWidget;

namespace ostrel {

// Registers the images and icons compiled into the program (needed once; the views call it).
void InitGuiResources();

// Black background, white text, white edit fields with black text; disabled controls dimmed so
// they stay readable on black. The palette goes on window (it does not pass to the window's dialogs
// and message boxes), the scheme's style sheet on content (the widget holding the window's own
// controls, never the window: a style sheet would pass to its dialogs), and the usual light look on
// menuBar (may be null).
void ApplyDarkScheme(QWidget* window, QWidget* content, QWidget* menuBar);
// The About box: white on black throughout.
void ApplyAboutScheme(QWidget* window);

// "Courier New" 12 pt where it is installed, else the system's monospace font at 12 pt.
QFont ConsoleFont();
// The font of the hint labels (9 pt, readable beside the 9 pt labels).
QFont HintFont();

} // namespace ostrel
