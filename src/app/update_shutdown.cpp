/*
 * Words the note for a signal-stopped update by where the reader was left, naming the port when it
 * is known; the finishing command uses PORT or FILE where the port or file is empty.
 */
#include "app/update_shutdown.h"

#include "base/messages.h"

namespace ostrel {

std::string UpdateStoppedNote(ReaderLeft left, const std::string& port, const std::string& file) {
    // " on COM3", or nothing when there is no port.
    const std::string on = port.empty() ? std::string() : " on " + port;
    switch (left) {
    case ReaderLeft::InBootloader:
        return std::string(kMsgUpdateStoppedBySignal) + "\nThe reader" + on + kMsgUpdateStoppedInBootloader +
               "ostrel flash --port " + (port.empty() ? "PORT" : port) + " " +
               (file.empty() ? "FILE" : file) + kMsgUpdateStoppedOrWindow;
    case ReaderLeft::NewFirmware:
        return std::string(kMsgUpdateStoppedBySignal) + "\nThe update had completed: the reader" + on +
               kMsgUpdateStoppedNewFirmware;
    case ReaderLeft::AsItWas:
        break;
    }
    // AsItWas, and any value the switch does not list, ends here.
    return std::string(kMsgUpdateStoppedBySignal) + "\nThe reader" + on + kMsgUpdateStoppedUnchanged;
}

} // namespace ostrel
