// ports, send: listing ports and talking to the reader line by line.
#include "base/json_text.h"
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/failure_report.h"
#include "cli/listing_formats.h"
#include "cli/port_hints.h"
#include "platform/port_details.h"
#include "platform/ticks.h"
#include "serial/port_list.h"

#include <iostream>
#include <mutex>
#include <regex>

namespace ostrel::cli {
namespace {

// How often a wait looks at the clock and the lines received (ms).
constexpr int kPollMs = 5;
// send ends at the latest this long after the command went out (ms): a reader that keeps talking
// (tag reads, noise) never lets the quiet time pass.
constexpr int kDefaultSendTimeoutMs = 10000;
constexpr int kMaxTimeoutMs = 3600000;

struct PortsOptions {
    bool longForm = false;
    bool json = false;
};

struct SendOptions {
    std::string text;
    int quietMs = 500;
    int timeoutMs = kDefaultSendTimeoutMs;
    std::string expect;
};

std::string PortJson(const PortDetails& d) {
    return JsonObject()
        .String("name", d.name)
        .String("device", d.devicePath)
        .String("by_id", d.byIdPath)
        .String("vid_pid", d.vidPid)
        .String("manufacturer", d.manufacturer)
        .String("product", d.product)
        .String("serial", d.serial)
        .String("driver", d.driver)
        .Bool("usb", d.usb)
        .Bool("virtual", d.virtualPort)
        .Text();
}

int RunPorts(const PortsOptions& options) {
    ListControl ports;
    FillComPortList(ports);
    if (!options.longForm && !options.json) {
        for (const auto& name : ports.Entries()) {
            std::cout << name << "\n";
        }
        return kExitOk;
    }
    JsonArray json;
    for (const auto& name : ports.Entries()) {
        const PortDetails d = ReadPortDetails(name);
        if (options.json) {
            json.Raw(PortJson(d));
            continue;
        }
        std::cout << d.name << "\n  device: " << d.devicePath << "\n";
        const auto field = [](const char* label, const std::string& value) {
            if (!value.empty()) {
                std::cout << "  " << label << ": " << value << "\n";
            }
        };
        field("by-id", d.byIdPath);
        field("usb", d.vidPid);
        field("manufacturer", d.manufacturer);
        field("product", d.product);
        field("serial", d.serial);
        field("driver", d.driver);
        std::cout << "  kind: " << (d.virtualPort ? "virtual reader" : d.usb ? "USB" : "on-board") << "\n";
    }
    if (options.json) {
        std::cout << json.TextOnePerLine() << std::endl;
    }
    return kExitOk;
}

int RunSend(CliContext& ctx, const SendOptions& options) {
    std::optional<std::regex> expect;
    if (!options.expect.empty()) {
        try {
            expect.emplace(options.expect, std::regex::extended);
        } catch (const std::regex_error& e) {
            std::cerr << "ostrel: --expect is no regular expression: " << e.what() << std::endl;
            ctx.usageError = true;
            return kExitUsage;
        }
    }
    auto opened = OpenReaderLink(ctx);
    if (!opened) {
        return kExitFailed;
    }
    auto link = std::move(*opened);
    // Lines are printed as they arrive; the quiet time counts from the last one.
    std::mutex mutex;
    uint64_t lastLine = 0;
    size_t lines = 0;
    bool matched = false;
    link->SetLineCallback([&](const std::string& line) {
        std::lock_guard lock(mutex);
        std::cout << line << std::endl;
        lastLine = GetTickCount64();
        ++lines;
        matched = matched || (expect && std::regex_search(line, *expect));
    });
    const std::string command = options.text + "\r";
    {
        std::lock_guard lock(mutex);
        lastLine = GetTickCount64();
    }
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(options.timeoutMs);
    ctx.traffic.Sent(command);
    if (const Status sent = link->SendToReader(command); !sent) {
        link->StopReceiveThread();
        ctx.host.ErrorBox(FailureText(InStep(sent.error(), "send", kMsgInterfaceError, options.text)));
        return kExitFailed;
    }
    bool timedOut = false;
    for (;;) {
        Sleep(kPollMs);
        std::lock_guard lock(mutex);
        const uint64_t now = GetTickCount64();
        if (now - lastLine >= static_cast<uint64_t>(options.quietMs)) {
            break;
        }
        if (now >= deadline) {
            timedOut = true;
            break;
        }
    }
    link->StopReceiveThread();
    link->SetLineCallback({});
    if (timedOut) {
        std::cerr << "ostrel: the reader was still talking after --timeout " << options.timeoutMs << " ms"
                  << std::endl;
        return kExitFailed;
    }
    if (lines == 0) {
        std::cerr << NoAnswerHint(link->PortName(), LinkBaud(*link)) << std::endl;
        return kExitFailed;
    }
    if (expect && !matched) {
        std::cerr << "ostrel: no reply line matched --expect " << options.expect << std::endl;
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

void AddPortCommands(CLI::App& app, CliContext& ctx) {
    static PortsOptions portsOptions;
    auto* ports =
        app.add_subcommand("ports", "List the serial ports, one name per line, as the window lists them");
    ports->add_flag("--long", portsOptions.longForm,
                    "Per port: device path, /dev/serial/by-id link, USB VID:PID, manufacturer,\n"
                    "product, serial number, driver, and whether it is a virtual reader");
    ports->add_flag("--json", portsOptions.json,
                    "The --long details as a JSON array of objects (name, device, by_id, vid_pid,\n"
                    "manufacturer, product, serial, driver, usb, virtual)");
    ports->callback([&ctx] { ctx.exitCode = RunPorts(portsOptions); });

    auto* send =
        app.add_subcommand("send", "Send TEXT followed by CR and print every reply line as it arrives,\n"
                                   "until no line came for --quiet-ms (or --timeout has passed)");
    send->footer("Exit 0 when at least one reply line came (with --expect: one matched), 1 when none\n"
                 "did, the port failed, or the reader was still talking at --timeout.");
    static SendOptions options;
    send->add_option("TEXT", options.text, "The command line to send (CR is added)")->required();
    send->add_option("--quiet-ms", options.quietMs, "Stop after this many ms without a reply line")
        ->check(NumberIn("--quiet-ms", 1, 600000))
        ->capture_default_str();
    send->add_option("--timeout", options.timeoutMs,
                     "Give up (exit 1) this many ms after sending, however the reader talks")
        ->check(NumberIn("--timeout", 1, kMaxTimeoutMs))
        ->capture_default_str();
    send->add_option("--expect", options.expect,
                     "Exit 0 only when a reply line matches this extended regular expression")
        ->check(NonEmpty("--expect"));
    send->callback([&ctx] { ctx.exitCode = RunSend(ctx, options); });
}

} // namespace ostrel::cli
