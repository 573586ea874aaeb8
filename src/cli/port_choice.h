// Which port a command talks to when the command line names none. A script must never reach another
// device by accident (the machine's console ttyS0, an adapter plugged in for something else), so the
// choice is made only when it is plain: an explicit --port, else the remembered port while it is
// listed, else the one USB or virtual port when exactly one exists. Pure.
#pragma once

#include "base/result.h"
#include "serial/port_address.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::cli {

struct PortCandidate {
    std::string name;
    bool usbOrVirtual = false; // a USB adapter or a registered virtual port
};

struct PortChoice {
    PortAddress port;
    std::string why; // "given with --port", "remembered", "the only USB or virtual port"
};

// The port to use. explicitPort is --port as parsed (nullopt: not given); a port chosen from the list is
// a local one. Fails (code 0) for an empty --port, and, without one, when the choice is not plain; the
// text then lists the candidates.
Result<PortChoice> ChoosePortFrom(const std::optional<PortAddress>& explicitPort,
                                  const std::string& remembered, const std::vector<PortCandidate>& ports);

} // namespace ostrel::cli
