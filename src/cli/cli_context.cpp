#include "cli/cli_context.h"

#include <iostream>

#include "base/messages.h"
#include "serial/port_list.h"
#include "settings/com_profile.h"

namespace ostrel::cli {
namespace {

// The line settings remembered in the profile for port, or the defaults when it is another port.
ComSettings ProfileSettings(const AppProfile& profile, const std::string& port) {
    ComSettings s;
    if (ReadComPortName(profile) == port) {
        ReadComSettings(profile, s);
    }
    return s;
}

} // namespace

std::string ChoosePort(const CliContext& ctx) {
    if (!ctx.port.empty()) {
        return ctx.port;
    }
    ListControl ports;
    FillComPortList(ports);
    const std::string remembered = ReadComPortName(ctx.profile);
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
    if (const Status opened = link->OpenComPort(port); !opened) {
        const std::string why = opened.error().text;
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
