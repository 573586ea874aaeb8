// ports, send: listing ports and talking to the reader line by line.
#include "base/json_text.h"
#include "base/wire_text.h"
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/failure_report.h"
#include "cli/interrupt_watch.h"
#include "cli/output_lines.h"
#include "cli/port_hints.h"
#include "platform/port_details.h"
#include "platform/ticks.h"
#include "reader/command_exchange.h"
#include "reader/listing_console.h"
#include "reader/reply_forms.h"
#include "serial/port_list.h"

#include <atomic>
#include <cerrno>
#include <regex>
#include <stop_token>

namespace ostrel::cli {
namespace {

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

// What the system does not say about a port is null, as in every --json output.
std::optional<std::string> Known(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::string PortJson(const PortDetails& d) {
    return JsonObject()
        .String("name", d.name)
        .StringOrNull("device", Known(d.devicePath))
        .StringOrNull("by_id", Known(d.byIdPath))
        .StringOrNull("vid_pid", Known(d.vidPid))
        .StringOrNull("manufacturer", Known(d.manufacturer))
        .StringOrNull("product", Known(d.product))
        .StringOrNull("serial", Known(d.serial))
        .StringOrNull("driver", Known(d.driver))
        .Bool("usb", d.usb)
        .Bool("virtual", d.virtualPort)
        .Text();
}

int RunPorts(const PortsOptions& options) {
    ListControl ports;
    FillComPortList(ports);
    if (!options.longForm && !options.json) {
        std::string names;
        for (const auto& name : ports.Entries()) {
            names += name + "\n";
        }
        Output().Out(names);
        return kExitOk;
    }
    JsonArray json;
    std::string text;
    for (const auto& name : ports.Entries()) {
        const PortDetails d = ReadPortDetails(name);
        if (options.json) {
            json.Raw(PortJson(d));
            continue;
        }
        text += d.name + "\n  device: " + d.devicePath + "\n";
        const auto field = [&text](const char* label, const std::string& value) {
            if (!value.empty()) {
                text += std::string("  ") + label + ": " + value + "\n";
            }
        };
        field("by-id", d.byIdPath);
        field("usb", d.vidPid);
        field("manufacturer", d.manufacturer);
        field("product", d.product);
        field("serial", d.serial);
        field("driver", d.driver);
        text += std::string("  kind: ") +
                (d.virtualPort ? "virtual reader"
                 : d.usb       ? "USB"
                               : "on-board") +
                "\n";
    }
    Output().Out(options.json ? json.TextOnePerLine() + "\n" : text);
    return kExitOk;
}

int RunSend(CliContext& ctx, const SendOptions& options) {
    // A second command hidden in the text (a CR, or U+010D whose low byte is CR) is never sent.
    if (const Status wire = CheckWireText("TEXT", options.text); !wire) {
        ErrLine("ostrel: " + wire.error().text);
        ctx.usageError = true;
        return kExitUsage;
    }
    std::optional<std::regex> expect;
    if (!options.expect.empty()) {
        try {
            expect.emplace(options.expect, std::regex::extended);
        } catch (const std::regex_error& e) {
            ErrLine(std::string("ostrel: --expect is no regular expression: ") + e.what());
            ctx.usageError = true;
            return kExitUsage;
        }
    }
    // SIGTERM, SIGHUP and Ctrl-C end the wait for the reply lines at once.
    std::stop_source stopSource;
    const InterruptWatch interrupts([&stopSource] { stopSource.request_stop(); });
    auto opened = OpenReaderLink(ctx);
    if (!opened) {
        return kExitFailed;
    }
    auto link = std::move(*opened);
    // Lines are printed as they arrive, tag reads included; the console tells when no line of the
    // reply's form came for the quiet time.
    std::atomic<bool> matched{false};
    link->SetLineCallback([&](const std::string& line) {
        OutLine(line);
        if (expect && std::regex_search(line, *expect)) {
            matched = true;
        }
    });
    const std::string command = options.text + "\r";
    ListingConsole console; // its quiet time counts from here
    // Tag reads a reader reports meanwhile are shown but neither answer the command nor hold its end off.
    console.SetQuietForm([&command](std::string_view line) { return IsReplyTo(command, line); });
    link->AddSink(console);
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(options.timeoutMs);
    // The first reply through the reader's one exchange: a reply of the command's form within the
    // quiet time, a lost port said at once.
    CommandExchange exchange(*link, ctx.host, console);
    exchange.SetSendCallback([&ctx](const std::string& sent) { ctx.traffic.Sent(sent); });
    exchange.SetStopRequest([&interrupts] { return interrupts.Interrupted(); });
    CommandExchange::Request request{command, options.quietMs,
                                     NoAnswerHint(link->PortName(), LinkBaud(*link)), false};
    const Result<std::string> reply = exchange.Run(request);
    QuietWait ended = QuietWait::kQuiet;
    if (reply) {
        ended =
            console.WaitUntilQuiet(static_cast<uint64_t>(options.quietMs), deadline, stopSource.get_token());
    }
    link->StopReceiveThread();
    link->SetLineCallback({});
    link->RemoveSink(console);
    if (const uint64_t unread = link->UnreadBytes(); unread > 0) {
        ErrLine(UnreadNote(link->PortName(), unread));
    }
    if (!reply) {
        const Error& error = reply.error();
        if (error.code == ECANCELED) {
            ErrLine(
                "ostrel: stopped before the command was sent: the reader runs its application; to send it, "
                "run: " +
                RepeatCommand(ctx, link->PortName()));
        } else {
            ctx.host.ErrorBox(FailureText(InStep(error, "send", {}, options.text)));
        }
        return kExitFailed;
    }
    if (ended == QuietWait::kStopped) {
        ErrLine("ostrel: stopped while waiting for the reply: the reader runs its application; to ask again, "
                "run: " +
                RepeatCommand(ctx, link->PortName()));
        return kExitFailed;
    }
    if (ended == QuietWait::kLost) {
        ctx.host.ErrorBox(FailureText(InStep(link->LastLoss(), "send", {}, options.text)));
        return kExitFailed;
    }
    // A reader that streams tag reads is done once the expected reply has come.
    if (ended == QuietWait::kDeadline && !(expect && matched)) {
        ErrLine("ostrel: the reader was still talking after --timeout " + std::to_string(options.timeoutMs) +
                " ms");
        return kExitFailed;
    }
    if (expect && !matched) {
        ErrLine("ostrel: no reply line matched --expect " + options.expect);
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
