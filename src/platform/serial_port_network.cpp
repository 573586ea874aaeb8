// The part of SerialPort that every system shares: opening a network port name.
#include "platform/network_port.h"
#include "platform/network_port_name.h"
#include "platform/serial_port.h"

namespace ostrel {

SerialPort::SerialPort(std::unique_ptr<NetworkPort> network, std::string path)
    : network_(std::move(network)), path_(std::move(path)) {}

Result<std::unique_ptr<SerialPort>> SerialPort::OpenNetwork(const std::string& name) {
    auto parsed = ParseNetworkPortName(name);
    if (!parsed) {
        return parsed.error();
    }
    auto network = NetworkPort::Open(*parsed);
    if (!network) {
        return network.error();
    }
    return std::unique_ptr<SerialPort>(new SerialPort(std::move(*network), name));
}

} // namespace ostrel
