// What Linux tells about its serial ports, read from a tree given by the caller so that tests can hand
// in a fixture laid out alike: the tty class in /sys, the USB attributes above a port, and the open
// files in /proc. Readers only.
#pragma once

#include "platform/port_details.h"

#include <string>
#include <vector>

namespace ostrel {

// The names ListSerialDevices() gives, read from a class directory laid out as /sys/class/tty is.
std::vector<std::string> ListSerialDevices(const std::string& sysClassTty);

// Where the details are read from: the system's own places, or a fixture tree laid out alike.
struct SystemPaths {
    std::string sysClassTty = "/sys/class/tty";
    std::string devDir = "/dev";
    std::string byIdDir = "/dev/serial/by-id";
};

// The details of a real port named name (ttyUSB0); virtualPort is false. Never fails: what cannot be
// read stays empty, and a port without a USB device above it is not usb.
PortDetails ReadPortDetails(const std::string& name, const SystemPaths& paths);

// "PID (NAME)" for each process whose open files include devicePath, comma-separated, as far as /proc
// lets this user see; procDir is /proc or a tree laid out alike. Empty when none is found. For a
// pseudo-terminal /dev/pts/N the process that holds its master side too (the virtual reader serving it)
// is left out: closing it would not free the port but take it away.
std::string ProcessesHolding(const std::string& devicePath, const std::string& procDir = "/proc");

} // namespace ostrel
