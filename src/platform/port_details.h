// What the system says about one serial port, for `ostrel ports --long` and the choice of a port: the
// device path, the stable /dev/serial/by-id link, and for a USB adapter its vendor and product ids,
// manufacturer, product and serial number from sysfs, the driver, and whether it is a virtual port
// (one a program such as the virtual reader registered). Reading only; a missing attribute stays
// empty.
#pragma once

#include <string>

namespace ostrel {

struct PortDetails {
    std::string name;
    std::string devicePath;   // /dev/NAME, or where a virtual port's link leads
    std::string byIdPath;     // the /dev/serial/by-id link that leads to the device, if any
    std::string vidPid;       // "0403:6001" for a USB adapter
    std::string manufacturer; // the USB device's strings
    std::string product;
    std::string serial;
    std::string driver; // the kernel driver's name (ftdi_sio, cdc_acm, serial8250)
    bool usb = false;
    bool virtualPort = false;
};

// The details of name on this system: a live registered virtual port (device path: its link's target;
// serial: what its owner recorded),
// else as ReadPortDetails with the system's paths.
PortDetails ReadPortDetails(const std::string& name);

} // namespace ostrel
