// Which ports a station runs on and what is known of each before it is touched: the reader ports
// listed now (USB and virtual), the named ones that are present, each port's by-id name, serial number
// and hub position, and the ports that lead to one device under two names (a reader named by its name
// and by its path is one reader). Reads the system's port lists; sends nothing to any port.
#pragma once

#include "serial/port_address.h"
#include "station/positions.h"
#include "station/retry_list.h"
#include "station/station_engine.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// A port named to the station (--ports, --clear-failures, a failed record's port for --retry-failed),
// parsed once where it comes in: a name the parser refuses fails with "port PORT: " and the parser's
// reason (EINVAL unless it gives its own code).
Result<PortAddress> ParseStationPort(const std::string& port);
// The ports as records and run records write them (their profile text), in order.
std::vector<std::string> PortTexts(const std::vector<PortAddress>& ports);
// Every USB or virtual port (the console and other fixed ports are never a reader on a line), in
// natural order.
std::vector<PortAddress> ReaderPorts();
// Of the named ports, those there now: a network port always (whether its server answers shows when
// the run connects), a device path when it exists, a name when it is listed.
std::vector<PortAddress> PresentPorts(const std::vector<PortAddress>& named);
// The reader on port as the record names it: by-id name, serial number, position from positions.
ReaderPort DescribePort(const PortAddress& port, const std::vector<PortPosition>& positions);
// The device a local port leads to (its links and by-id names followed); empty for a network port or
// one that leads nowhere.
std::string PortDevice(const PortAddress& port);
// The first two of ports that lead to one device ("ttyUSB0" and "/dev/ttyUSB0"), by their shown names;
// nothing when every port is a device of its own.
struct SamePort {
    std::string first;
    std::string second;
};
std::optional<SamePort> FindSamePort(const std::vector<PortAddress>& ports);
// Whether the port's device is still there: a virtual port whose owner ended, or a USB adapter pulled,
// loses its name. A network port always is (a lost connection says so in its own reason).
bool PortStillThere(const PortAddress& port);
// What --retry-failed runs: of the failed readers, each one there now, by the port its by-id name leads
// to now where the record has one; a port that now leads to another device is not run. notes says why
// each reader left out was (also a record whose port cannot be parsed).
struct RetryPlan {
    std::vector<PortAddress> ports;
    std::vector<std::string> notes;
};
RetryPlan PlanRetry(const std::vector<FailedReader>& failed);
// The ports whose run has not ended yet.
std::set<std::string> BusyPorts(const std::vector<ReaderView>& views);

} // namespace ostrel
