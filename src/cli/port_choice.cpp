/*
 * Picks the port by fixed rules and returns at the first that gives one: an explicit --port, then
 * the remembered name while the list holds it, then the single USB or virtual candidate. Otherwise
 * it returns an error that names every listed port.
 */
#include "cli/port_choice.h"

namespace ostrel::cli {

Result<PortChoice> ChoosePortFrom(const std::optional<PortAddress>& explicitPort,
                                  const std::string& remembered, const std::vector<PortCandidate>& ports) {
    if (explicitPort) {
        if (explicitPort->ProfileText().empty()) {
            return Error{0, "--port is empty: name a port (see 'ostrel ports')"};
        }
        return PortChoice{*explicitPort, "given with --port"};
    }
    for (const auto& port : ports) {
        // An empty remembered name never matches, even when a listed port has an empty name.
        if (!remembered.empty() && port.name == remembered) {
            return PortChoice{LocalPortAddress(remembered), "remembered"};
        }
    }
    const PortCandidate* single = nullptr;
    size_t usb = 0;
    for (const auto& port : ports) {
        if (port.usbOrVirtual) {
            single = &port;
            ++usb;
        }
    }
    // single points at the last USB or virtual port seen, so it is used only when exactly one was
    // counted.
    if (usb == 1) {
        return PortChoice{LocalPortAddress(single->name), "the only USB or virtual port"};
    }
    if (ports.empty()) {
        return Error{0, "no serial port found: name one with --port"};
    }
    std::string list;
    for (const auto& port : ports) {
        // Example: ttyS0, ttyUSB0 and ttyUSB1 give "ttyS0 (not USB), ttyUSB0, ttyUSB1".
        list += (list.empty() ? "" : ", ") + port.name + (port.usbOrVirtual ? "" : " (not USB)");
    }
    return Error{0, std::string(usb == 0 ? "no USB or virtual port" : "more than one USB or virtual port") +
                        " to choose from: name one with --port (candidates: " + list + ")"};
}

} // namespace ostrel::cli
