#include "cli/cli_context.h"

#include <iostream>

#include "serial/port_list.h"

namespace ostrel::cli {
namespace {

constexpr const char* kComSection = "COM_Settings";

// The line settings remembered in the profile for port, or the defaults when it is another port.
ComSettings ProfileSettings(const AppProfile& profile, const std::string& port) {
    ComSettings s;
    if (profile.GetProfileString(kComSection, "COM_Port") != port) {
        return s;
    }
    auto get = [&](const char* key, int def) { return profile.GetProfileInt(kComSection, key, def); };
    s.BaudRate = static_cast<uint32_t>(get("Baudrate", 19200));
    s.ByteSize = static_cast<uint8_t>(get("ByteSize", 8));
    s.Parity = static_cast<uint8_t>(get("Parity", 0));
    s.StopBits = static_cast<uint8_t>(get("StopBits", 0));
    s.fBinary = static_cast<uint8_t>(get("fBinary", 1) & 1);
    s.fParity = static_cast<uint8_t>(get("fParity", 0) & 1);
    s.fOutxCtsFlow = static_cast<uint8_t>(get("fOutxCtsFlow", 0) & 1);
    s.fOutxDsrFlow = static_cast<uint8_t>(get("fOutxDsrFlow", 0) & 1);
    s.fDtrControl = static_cast<uint8_t>(get("fDtrControl", 0) & 3);
    s.fDsrSensitivity = static_cast<uint8_t>(get("fDsrSensitivity", 0) & 1);
    s.fTXContinueOnXoff = static_cast<uint8_t>(get("fTXContinueOnXoff", 0) & 1);
    s.fOutX = static_cast<uint8_t>(get("fOutX", 0) & 1);
    s.fInX = static_cast<uint8_t>(get("fInX", 0) & 1);
    return s;
}

} // namespace

std::string ChoosePort(const CliContext& ctx) {
    if (!ctx.port.empty()) {
        return ctx.port;
    }
    PortList ports;
    FillComPortList(ports);
    const std::string remembered = ctx.profile.GetProfileString(kComSection, "COM_Port");
    if (!remembered.empty() && ports.FindStringExact(remembered) >= 0) {
        return remembered;
    }
    return ports.GetCount() > 0 ? ports.Entries().front() : std::string();
}

std::unique_ptr<SerialLink> OpenReaderLink(CliContext& ctx) {
    const std::string port = ChoosePort(ctx);
    if (port.empty()) {
        std::cerr << "No port found: name one with --port (see 'ostrel ports')." << std::endl;
        return nullptr;
    }
    auto link = std::make_unique<SerialLink>();
    ComSettings settings = ProfileSettings(ctx.profile, port);
    if (ctx.baud != 0) {
        settings.BaudRate = ctx.baud;
    }
    link->SetSettings(settings);
    if (!link->OpenComPort(port)) {
        const std::string why = link->LastErrorText();
        ctx.host.ErrorBox(kMsgFailedToOpen + port + (why.empty() ? "" : " (" + why + ")"));
        return nullptr;
    }
    if (ctx.verbose) {
        link->SetLineCallback([](const std::string& line) { std::cerr << "<< " << line << std::endl; });
    }
    link->StartReceiveThread();
    return link;
}

} // namespace ostrel::cli
