// What the ids Windows gives a serial port's device say about it: the USB vendor and product ids in a
// hardware id ("USB\VID_0403&PID_6001&REV_0600"), the serial number in an instance id
// ("USB\VID_0403&PID_6001\A700ABCD"), and whether the device sits on a USB bus. Pure functions over
// the id texts, so that they read the same whichever system call gave them.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// "0403:6001" (lower-case hex, as Linux writes them) from the VID_ and PID_ parts of a hardware id,
// matched without regard to case and ended by any non-hex character; empty when either is missing or
// is not four hex digits.
std::string VidPidFromHardwareId(std::string_view hardwareId);

// The device's serial number from its instance id: the last part of a USB id
// ("USB\VID_0403&PID_6001\A700ABCD"), or the third "+" field of an FTDI bus id without the interface
// letter the driver appends ("FTDIBUS\VID_0403+PID_6001+A700ABCDA\0000" -> "A700ABCD"). Empty for any
// other bus and for a part the system made up because the device has no serial number (it holds "&").
std::string SerialFromInstanceId(std::string_view instanceId);

// Whether the hardware id names a USB device: it starts with "USB\" or "FTDIBUS\" (any case).
bool IsUsbHardwareId(std::string_view hardwareId);

} // namespace ostrel
