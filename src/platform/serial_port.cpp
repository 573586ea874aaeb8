// The parts of the port interface that every driver shares.
#include "platform/serial_port.h"

#include <cerrno>

namespace ostrel {

Error PortLostError(const std::string& port, Error cause) {
    // A cause already marked lost is returned unchanged, so wrapping it again never nests
    // "connection to X lost:" twice.
    if (cause.step == kStepPortLost) {
        return cause;
    }
    const std::string why = cause.text.empty() ? "the device has gone" : cause.text;
    // Code 0 becomes EIO so the result always reports a failure; a cause with neither code nor
    // text yields EIO and "the device has gone".
    Error lost(cause.code != 0 ? cause.code : EIO, why);
    lost.message = "connection to " + port + " lost: " + why;
    lost.step = kStepPortLost;
    lost.subject = port;
    return lost;
}

bool LineSettingsValid(const ComSettings& s) {
    return s.BaudRate != 0 && s.ByteSize >= 5 && s.ByteSize <= 8 && s.Parity <= kSpaceParity &&
           s.StopBits <= kTwoStopBits && s.fDtrControl <= 3 && s.fRtsControl <= 3;
}

} // namespace ostrel
