/*
 * Implements the steps that the ostrel subcommands share. OpenReaderLink picks a port through
 * ChoosePortFrom, applies the profile's line settings and --baud, and opens the port. Only after
 * that does it attach the traffic sink and start the receive thread. ShellWord, RepeatCommand and
 * PipedInputNote build a command line that a person can paste to run a run again. Failures are
 * reported on stderr or in the host's error box before the error is returned.
 */
#include "cli/cli_context.h"

#include "base/messages.h"
#include "base/shown_text.h"
#include "cli/output_lines.h"
#include "cli/port_choice.h"
#include "cli/port_hints.h"
#include "platform/port_details.h"
#include "platform/port_enum.h"
#include "serial/port_address.h"
#include "serial/port_list.h"
#include "settings/com_profile.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace ostrel::cli {
namespace {

// The line settings remembered in the profile for port, or the defaults when it is another port.
ComSettings ProfileSettings(const AppProfile& profile, const std::string& port) {
    ComSettings s;
    // The remembered settings apply only when the profile's remembered port is this very port. Any
    // other port keeps the default-constructed ComSettings.
    if (ReadComPortName(profile) == port) {
        ReadComSettings(profile, s);
    }
    return s;
}

std::vector<PortCandidate> ListedPorts() {
    ListControl ports;
    FillComPortList(ports);
    std::vector<PortCandidate> candidates;
    for (const auto& name : ports.Entries()) {
        const PortDetails details = ReadPortDetails(name);
        // Each listed name carries whether its port details mark it as USB or virtual.
        candidates.push_back({name, details.usb || details.virtualPort});
    }
    return candidates;
}

} // namespace

Result<std::unique_ptr<SerialLink>> OpenReaderLink(CliContext& ctx) {
    // The list is only looked at when --port does not settle it.
    const auto chosen = ChoosePortFrom(ctx.port, ReadComPortName(ctx.profile),
                                       ctx.port ? std::vector<PortCandidate>{} : ListedPorts());
    if (!chosen) {
        ErrLine("ostrel: " + chosen.error().text);
        ctx.usageError = true;
        return InStep(chosen.error(), kStepChoosePort);
    }
    const PortAddress& address = chosen.value().port;
    const std::string port = address.DisplayName();
    if (!ctx.quiet) {
        ErrLine(EscapeControls("using " + port + " (" + chosen.value().why + ")"));
    }
    auto link = std::make_unique<SerialLink>();
    ComSettings settings = ProfileSettings(ctx.profile, address.ProfileText());
    // Zero means --baud was not given, so the profile's rate or the default stays.
    if (ctx.baud != 0) {
        settings.BaudRate = ctx.baud;
    }
    link->SetSettings(settings);
    if (const Status opened = link->OpenComPort(address); !opened) {
        const Error failed = InStep(opened.error(), kStepOpenPort, kMsgFailedToOpen + port, port);
        ctx.host.ErrorBox(WithCause(Headline(failed), failed.text, " (", ")"));
        // Only a local device has a holder to name, a group to join or a plug to check.
        if (address.Exclusive()) {
            const std::string path = ResolvePortPath(address.ProfileText());
            if (const std::string hint = OpenFailureHint(failed.code, path.empty() ? port : path);
                !hint.empty()) {
                ErrLine(EscapeControls(hint));
            }
        }
        return failed;
    }
    // The sink is added before the receive thread starts, so no received line misses the traffic
    // output.
    link->AddSink(ctx.traffic);
    link->StartReceiveThread();
    return link;
}

std::string ShellWord(const std::string& word) {
    // An empty word is never plain, so it comes out as ''.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view("/._-+:=@,%").find(c) != std::string_view::npos;
    });
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        // A single quote cannot stand inside single quotes, so it closes the quote, adds an
        // escaped quote and reopens: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string RepeatCommand(const CliContext& ctx, const std::string& port) {
    std::string command = "ostrel";
    // --port is added only when the port was chosen automatically. A --port that was given is
    // already among ctx.args.
    if (!ctx.port) {
        command += " --port " + ShellWord(port);
    }
    for (const std::string& word : ctx.args) {
        command += " " + ShellWord(word);
    }
    return command;
}

std::string PipedInputNote(const std::string& command) {
    // "-" as a word of its own or as an option's value (--settings=-).
    const bool readsInput = command.ends_with(" -") || command.find(" - ") != std::string::npos ||
                            command.ends_with("=-") || command.find("=- ") != std::string::npos;
    return readsInput ? " It reads standard input (\"-\"): pipe the same input into it again."
                      : std::string();
}

uint32_t LinkBaud(const SerialLink& link) {
    return link.Settings().BaudRate;
}

} // namespace ostrel::cli
