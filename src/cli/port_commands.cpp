// ports, send: listing ports and talking to the reader line by line.
#include <iostream>
#include <mutex>

#include "app/console_log.h"
#include "cli/cli_context.h"
#include "platform/ticks.h"
#include "serial/port_list.h"

namespace ostrel::cli {
namespace {

constexpr const char* kInterfaceError = "Interface error!";

int RunPorts() {
    ListControl ports;
    FillComPortList(ports);
    for (const auto& name : ports.Entries()) {
        std::cout << name << "\n";
    }
    return kExitOk;
}

int RunSend(CliContext& ctx, const std::string& text, int quietMs) {
    auto link = OpenReaderLink(ctx);
    if (!link) {
        return kExitFailed;
    }
    // Lines are printed as they arrive; the quiet time counts from the last one.
    ConsoleLog console;
    link->AddSink(console);
    std::mutex mutex;
    uint64_t lastLine = GetTickCount64();
    link->SetLineCallback([&](const std::string& line) {
        std::lock_guard lock(mutex);
        std::cout << line << std::endl;
        if (ctx.verbose) {
            std::cerr << "RX " << console.ReceiveByteProtocol() << std::endl;
        }
        lastLine = GetTickCount64();
    });
    const std::string command = text + "\r";
    if (!link->SendToReader(command)) {
        link->StopReceiveThread();
        link->RemoveSink(console);
        ctx.host.ErrorBox(kInterfaceError);
        return kExitFailed;
    }
    console.SetSendStartTime(GetTickCount32());
    {
        std::lock_guard lock(mutex);
        lastLine = GetTickCount64();
    }
    if (ctx.verbose) {
        std::cerr << "TX " << ConsoleLog::ByteProtocol(command) << std::endl;
    }
    for (;;) {
        Sleep(5);
        std::lock_guard lock(mutex);
        if (GetTickCount64() - lastLine >= static_cast<uint64_t>(quietMs)) {
            break;
        }
    }
    link->StopReceiveThread();
    link->RemoveSink(console);
    link->SetLineCallback({});
    return kExitOk;
}

} // namespace

void AddPortCommands(CLI::App& app, CliContext& ctx) {
    auto* ports = app.add_subcommand("ports", "List the serial ports, one name per line, as the window lists them");
    ports->callback([&ctx] { ctx.exitCode = RunPorts(); });

    auto* send = app.add_subcommand("send", "Send TEXT followed by CR and print every reply line as it arrives,\n"
                                             "until no line came for --quiet-ms");
    static std::string text;
    static int quietMs = 500;
    send->add_option("TEXT", text, "The command line to send (CR is added)")->required();
    send->add_option("--quiet-ms", quietMs, "Stop after this many ms without a reply line")
        ->check(CLI::Range(1, 600000))
        ->capture_default_str();
    send->callback([&ctx] { ctx.exitCode = RunSend(ctx, text, quietMs); });
}

} // namespace ostrel::cli
