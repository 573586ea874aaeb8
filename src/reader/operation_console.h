// What a reader operation needs of the console the user watches: it starts on an empty receive text,
// shows the bytes of each command it sends, and reads what the console shows (the setup's error check,
// the database export). The window's console log implements it; the operations never see a view.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

class OperationConsole {
  public:
    virtual ~OperationConsole() = default;
    // Empties the receive text.
    virtual void ClearReceiveText() = 0;
    // A copy of the receive text as it stands. Never fails.
    virtual std::string ReceiveText() const = 0;
    // True while the user has paused the display: received lines then stay out of the receive text,
    // and a reply is seen without the LF the display would have added.
    virtual bool DisplayPaused() const = 0;
    // Shows the bytes of command, just written to the reader, as the transmit byte protocol.
    virtual void ShowTransmitted(std::string_view command) = 0;
};

} // namespace ostrel
