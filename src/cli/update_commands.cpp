// flash, hex-info: the firmware update from the command line. `ostrel flash` checks the image file first
// (before the port is even opened), then runs the same update session as "Update Reader" (image check,
// the hand-over with the check of VER's processor, the worker), shows its reports on stderr with the
// dialog's texts and exits with the status its outcome calls for; with --json it prints one object with
// the outcome on stdout.
#include "base/hex_text.h"
#include "base/messages.h"
#include "base/worker_thread.h"
#include "cli/cli_context.h"
#include "cli/interrupt_watch.h"
#include "cli/output_lines.h"
#include "cli/standard_streams.h"
#include "cli/update_report.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/ticks.h"
#include "update/bootloader_handover.h"
#include "update/firmware_file.h"
#include "update/update_run.h"
#include "update/update_texts.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string_view>

namespace ostrel::cli {
namespace {

// Width of the progress bar on a terminal, in characters.
constexpr int kBarWidth = 30;
// How often the terminal's bar is redrawn for the clock while an update runs (the reports redraw it at
// once).
constexpr int kRedrawMs = 100;

struct UpdateOptions {
    std::string file;
    std::string target = ProcessorName(kDefaultProcessor);
    bool bootloader = false;
    int downloadBaud = static_cast<int>(kDefaultDownloadBaud);
    bool json = false;
};

TargetProcessor TargetFrom(const std::string& name) {
    return ProcessorFromName(name).value_or(kDefaultProcessor);
}

// ---- hex-info ----

int RunHexInfo(const UpdateOptions& options) {
    HexInfoReport report;
    report.file = options.file;
    report.target = TargetFrom(options.target);
    report.bootloaderMode = options.bootloader;
    auto text = IsStandardStream(options.file) ? ReadStandardInput(kMaxHexFileBytes)
                                               : ReadWholeFile(options.file, kMaxHexFileBytes);
    if (text) {
        report.image = ParseHexImage(*text, options.bootloader, report.target);
    } else {
        report.openError = text.error().text;
    }
    const bool usable = !report.openError && report.image.result == HexParseResult::Complete;
    if (options.json) {
        OutLine(HexInfoJson(report));
        return usable ? kExitOk : kExitFailed;
    }
    if (report.openError) {
        ErrLine("Cannot open " + options.file + ": " + *report.openError);
        return kExitFailed;
    }
    const HexImage& image = report.image;
    Output().Out("File:    " + options.file + "\nTarget:  " + ProcessorName(report.target) +
                 (options.bootloader ? " bootloader" : " application") +
                 "\nResult:  " + ImageCheckText(image.result, image.line) + "\n");
    if (!usable) {
        return kExitFailed;
    }
    const auto [first, last] = AddressRange(image);
    const ImageBlock& trailer = image.blocks.back();
    Output().Out("Blocks:  " + std::to_string(image.blocks.size()) +
                 " (held-back block and trailer included)\n" + "First:   " + Hex32(first) +
                 "\nLast:    " + Hex32(last) + "\nCRC:     " + Hex32(image.crc) +
                 "\nTrailer: " + Hex32(trailer.address) + ", " + std::to_string(trailer.length) +
                 " bytes: " + HexBytes(trailer.data.data(), trailer.length) + "\n");
    return kExitOk;
}

// ---- flash ----

// The command that runs this update again, for a reader left in its bootloader.
std::string RecoveryCommand(const std::string& port, const UpdateOptions& options) {
    std::string command = "ostrel --port " + ShellWord(port) + " flash " + ShellWord(options.file);
    if (options.target != ProcessorName(kDefaultProcessor)) {
        command += " --target " + options.target;
    }
    if (options.bootloader) {
        command += " --bootloader";
    }
    if (options.downloadBaud != static_cast<int>(kDefaultDownloadBaud)) {
        command += " --download-baud " + std::to_string(options.downloadBaud);
    }
    return command;
}

// What the display shows, kept as the update dialog keeps it: the status line, the progress and the
// elapsed time since the bootloader answered.
struct FlashView {
    std::string status;
    int percent = 0;
    std::string elapsed = ElapsedTimeText(0);
};

// Shows the update's progress on stderr: a redrawn bar on a terminal, else one line for every status the
// worker reports (each, however short it stood) and for every ten percent.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(bool terminal) : terminal_(terminal) {}

    // A report came: the status or the progress changed.
    void Report(const FlashView& view) {
        if (terminal_) {
            Draw(view);
            return;
        }
        if (view.status != lastStatus_ || view.percent / 10 != lastPercent_ / 10) {
            ErrLine(view.elapsed + "  " + std::to_string(view.percent) + " %  " + view.status);
            lastStatus_ = view.status;
            lastPercent_ = view.percent;
        }
    }
    // The clock moved: only the terminal's bar shows it between reports.
    void Tick(const FlashView& view) {
        if (terminal_ && drawn_) {
            Draw(view);
        }
    }
    // Ends the bar's line, so that what follows starts on a line of its own.
    void Finish() {
        if (terminal_ && drawn_) {
            Output().EndInPlace();
            drawn_ = false;
        }
    }

  private:
    // Redraws the bar when what it shows has changed.
    void Draw(const FlashView& view) {
        const int filled = std::clamp(view.percent, 0, 100) * kBarWidth / 100;
        std::string bar = "[" + std::string(static_cast<size_t>(filled), '#') +
                          std::string(static_cast<size_t>(kBarWidth - filled), ' ') + "] " +
                          std::to_string(view.percent) + " %  " + view.elapsed + "  " + view.status;
        if (drawn_ && bar == lastBar_) {
            return;
        }
        Output().ErrInPlace(bar);
        lastBar_ = std::move(bar);
        drawn_ = true;
    }

    bool terminal_;
    bool drawn_ = false;
    std::string lastBar_;
    std::string lastStatus_;
    int lastPercent_ = -1;
};

// The update's reports as the main thread sees them (posted through the host's queue, so they are shown
// in the order they came).
struct FlashState {
    FlashView view;
    std::optional<UpdateEnd> end;
    std::atomic<bool> clockRunning{false};
    std::atomic<uint32_t> connectedAtMs{0};
    std::optional<uint64_t> connectedTick; // GetTickCount64 at the bootloader's ACK
};

void UpdateElapsed(FlashState& state) {
    if (state.clockRunning) {
        state.view.elapsed = ElapsedTimeText(GetTickCount32() - state.connectedAtMs);
    }
}

UpdateCallbacks FlashCallbacks(CliHost& host, FlashState& state, ProgressDisplay& display,
                               const std::string& port, Traffic& traffic) {
    UpdateCallbacks callbacks;
    // The stages go to -v and --log in the words the window's traffic log uses.
    callbacks.stage = [&traffic](const UpdateStage& stage) { traffic.Note(UpdateStageText(stage)); };
    // Said at once on the hand-over's thread (the writer keeps lines whole), so that it comes before
    // the ">> FLASH" of -v.
    callbacks.handingOver = [port] {
        ErrLine("Handing the reader on " + port + " over to its bootloader...");
    };
    callbacks.connected = [&host, &state](uint32_t connectedAtMs) {
        state.connectedAtMs = connectedAtMs;
        state.clockRunning = true;
        const uint64_t tick = GetTickCount64();
        host.Post([&state, tick] { state.connectedTick = tick; });
    };
    callbacks.progress = [&host, &state, &display](int percent) {
        host.Post([&state, &display, percent] {
            state.view.percent = std::clamp(percent, 0, 100);
            UpdateElapsed(state);
            display.Report(state.view);
        });
    };
    callbacks.status = [&host, &state, &display](int code) {
        host.Post([&state, &display, code] {
            if (auto text = DownloadStatusText(code)) {
                state.view.status = *text;
            }
            UpdateElapsed(state);
            display.Report(state.view);
        });
    };
    callbacks.ended = [&host, &state, &traffic](const UpdateEnd& end) {
        if (end.portLost) {
            traffic.Note(Headline(*end.portLost));
        }
        state.clockRunning = false;
        host.Post([&state, end] { state.end = end; });
    };
    return callbacks;
}

void PrintError(const std::string& text) {
    ErrLine(std::string(kErrorCaption) + ": " + text);
}

// How the run ended, in words, after the display: the error with its reason, the cancel with the final
// status, and what a reader left in its bootloader needs.
void PrintEnd(const FlashReport& report) {
    const UpdateEnd& end = report.end;
    if (const std::string retried = RetriesText(report.retries); !retried.empty()) {
        ErrLine(retried + ".");
    }
    if (end.outcome == UpdateOutcome::Cancelled) {
        ErrLine("Cancelled" +
                (report.status.empty()
                     ? std::string()
                     : " at " + std::to_string(report.percent) + " % (" + report.status + ")") +
                ".");
    } else if (const std::string message = UpdateEndMessage(end); !message.empty()) {
        std::string extra;
        if (end.outcome == UpdateOutcome::WrongTarget && report.bootloaderId) {
            extra = " The bootloader identifies itself as: " + *report.bootloaderId;
        }
        PrintError(message + extra);
    }
    switch (end.reader) {
    case ReaderLeft::InBootloader:
        ErrLine(
            "The reader waits in its bootloader and runs no application until an update completes: run " +
            report.recovery + " again" +
            (end.outcome == UpdateOutcome::WrongTarget ? " (with an image built for that processor)" : "") +
            "." + PipedInputNote(report.recovery));
        break;
    case ReaderLeft::AsItWas:
        if (end.outcome == UpdateOutcome::UnexpectedReply && end.unexpectedCommand != "VER") {
            ErrLine("The reader refused to start its bootloader and runs its application.");
        } else if (end.outcome != UpdateOutcome::CannotOpenFile &&
                   end.outcome != UpdateOutcome::ImageRejected &&
                   end.outcome != UpdateOutcome::NoPortAccess) {
            ErrLine("The reader was not told to start its bootloader.");
        }
        break;
    case ReaderLeft::NewFirmware:
        break;
    }
}

// Prints the end and the --json object. A traffic log that could not be written turns a complete update
// into a failure of the run (the reader has its new firmware all the same).
int Report(CliContext& ctx, FlashReport& report, bool json) {
    PrintEnd(report);
    if (Status logged = ctx.traffic.LogStatus(); !logged && !report.failure) {
        report.failure = logged.error();
    }
    if (json) {
        OutLine(FlashJson(report));
    }
    return FlashExitCode(report);
}

int RunFlash(CliContext& ctx, const UpdateOptions& options) {
    const uint64_t startTick = GetTickCount64();
    FlashReport report;
    report.file = options.file;
    report.target = TargetFrom(options.target);
    report.bootloaderMode = options.bootloader;
    report.downloadBaud = static_cast<uint32_t>(options.downloadBaud);
    report.end.target = report.target;

    // The file first, before a port is opened: a file that cannot be used is refused with its reason and
    // the reader hears nothing.
    // The file is read once, here; the session and its worker use this value, never the path again.
    // "-" reads it from standard input.
    Result<SharedFirmwareImage> image = Error();
    if (IsStandardStream(options.file)) {
        auto text = ReadStandardInput(kMaxHexFileBytes);
        image = text ? Result<SharedFirmwareImage>(
                           MakeFirmwareImage(options.file, std::move(*text), options.bootloader))
                     : Result<SharedFirmwareImage>(text.error());
    } else {
        image = ReadFirmwareImage(options.file, options.bootloader);
    }
    report.end.image =
        image ? CheckImage(**image, report.target) : UnreadableImage(options.file, image.error());
    if (!report.end.image.opened() || report.end.image.result != HexParseResult::Complete) {
        report.end.outcome =
            report.end.image.opened() ? UpdateOutcome::ImageRejected : UpdateOutcome::CannotOpenFile;
        report.totalMs = GetTickCount64() - startTick;
        return Report(ctx, report, options.json);
    }
    // Remembered for the next update as the dialog remembers a file it could open (standard input is no
    // file to remember). A profile that cannot be written costs only that memory: a warning, and the
    // update goes on.
    if (!IsStandardStream(options.file)) {
        if (auto remembered = RememberFirmwareFile(ctx.profile, FirmwareFileOf(options.file)); !remembered) {
            ErrLine("ostrel: warning: " + std::string(kMsgFirmwareFileNotRemembered) + ctx.profile.Path() +
                    ": " + remembered.error().text);
        }
    }

    auto opened = OpenReaderLink(ctx);
    if (!opened) {
        if (ctx.usageError) {
            return kExitUsage;
        }
        report.end.outcome = UpdateOutcome::NoPortAccess;
        report.failure = opened.error();
        report.totalMs = GetTickCount64() - startTick;
        if (options.json) {
            OutLine(FlashJson(report));
        }
        return kExitFailed;
    }
    auto link = std::move(*opened);
    report.port = link->PortName();
    CliHost& host = ctx.host;
    ProgressDisplay display(StderrTakesCursorControl() && !ctx.verbose);

    UpdateRequest request;
    request.image = std::move(*image);
    // The session refuses, before anything reaches the reader, a line whose rate cannot follow the
    // download rate; its end then carries the reason in the words every front end shows.
    request.downloadOption = "--download-baud";
    request.handover.downloadBaud = report.downloadBaud;
    request.handover.target = report.target;
    request.handover.bootloaderMode = options.bootloader;
    // The hand-over's commands go to -v and --log like every other command; their replies already do.
    request.handover.sent = [&ctx](const std::string& command) { ctx.traffic.Sent(command); };
    request.handover.note = [](const std::string& note) { ErrLine("Note: " + note + "."); };

    std::function<void(bool, const Frame&)> frames;
    if (ctx.verbose) {
        frames = [mutex = std::make_shared<std::mutex>()](bool sent, const Frame& frame) {
            std::lock_guard lock(*mutex);
            ErrLine((sent ? "TX " : "RX ") + HexBytes(frame.data(), frame.size()));
        };
    }
    FlashState state;
    // Ctrl-C wakes the wait below at once.
    InterruptWatch interrupts([&host] { host.Post([] {}); });
    // The update blocks for its whole run: it runs on a thread of its own, so that Ctrl-C can stop it.
    std::stop_source cancel;
    std::optional<UpdateRun> run;
    WorkerThread runner;
    runner.Start([&](std::stop_token) {
        run = RunUpdate(*link, std::move(request),
                        FlashCallbacks(host, state, display, report.port, ctx.traffic), cancel.get_token(),
                        std::move(frames));
        host.Post([] {});
    });
    bool cancelling = false;
    while (!state.end) {
        host.RunUntil([&] { return (interrupts.Interrupted() && !cancelling) || state.end.has_value(); },
                      kRedrawMs);
        if (interrupts.Interrupted() && !cancelling && !state.end) {
            cancelling = true;
            display.Finish();
            ErrLine("Cancelling: the update ends after its current step...");
            cancel.request_stop();
        }
        UpdateElapsed(state);
        display.Tick(state.view);
    }
    runner.Join();
    host.RunPending();
    display.Finish();

    report.end = run->end;
    report.status = state.view.status;
    report.percent = state.view.percent;
    const uint64_t endTick = GetTickCount64();
    report.totalMs = endTick - startTick;
    if (state.connectedTick) {
        report.handoverMs = *state.connectedTick - startTick;
        report.downloadMs = endTick - *state.connectedTick;
    }
    report.retries = run->retries;
    const HandoverResult& handover = run->handover;
    if (handover.identity.identified) {
        report.bootloaderId = handover.identity.text;
        report.binaryWrites = handover.identity.binaryWrites;
    }
    if (report.end.reader == ReaderLeft::InBootloader) {
        // The command that finishes the job names the processor the session found the bootloader to be
        // for (the one its identification names), or the rerun would be refused the same way.
        UpdateOptions again = options;
        again.target = ProcessorName(report.end.rerunTarget);
        report.recovery = RecoveryCommand(report.port, again);
    }
    if (!run->lineGivenBack && !report.failure && !UpdateFailure(report.end, report.status)) {
        // The update itself went well, but the port kept another rate: the run failed all the same.
        report.failure = run->lineGivenBack.error();
        report.failure->step = "give line back";
    }
    link->StopReceiveThread();
    return Report(ctx, report, options.json);
}

} // namespace

void AddUpdateCommands(CLI::App& app, CliContext& ctx) {
    auto options = std::make_shared<UpdateOptions>();
    std::vector<std::string> targets;
    for (const ProcessorInfo& processor : kProcessors) {
        targets.emplace_back(processor.name);
    }
    const std::vector<int> rates(std::begin(kDownloadRates), std::end(kDownloadRates));

    auto* flash = app.add_subcommand(
        "flash", "Update the reader's firmware from an Intel HEX file (as \"Update Reader\" does).\n"
                 "The file is parsed and the processor VER names is checked before the reader\n"
                 "is told to start its bootloader. Exit status 0 exactly when the update ended\n"
                 "with \"Programming complete\", the line back at the reader's rate and the new\n"
                 "firmware answering VER (the --json \"error\" is then null).");
    flash->add_option("FILE", options->file, "Intel HEX file of the new firmware")->required();
    flash->add_option("--target", options->target, "The reader's processor")
        ->check(CLI::IsMember(targets))
        ->capture_default_str();
    flash->add_flag("--bootloader", options->bootloader,
                    "The file is a new bootloader (first 16 KB of flash)");
    flash->add_option("--download-baud", options->downloadBaud, "Baud rate while the bootloader is spoken to")
        ->check(CLI::IsMember(rates))
        ->capture_default_str();
    flash->add_flag("--json", options->json,
                    "Print one JSON object with the outcome on stdout (progress stays on stderr)");
    flash->callback([&ctx, options] { ctx.exitCode = RunFlash(ctx, *options); });

    auto* info =
        app.add_subcommand("hex-info", "Check an Intel HEX file without a reader: parse result, blocks, "
                                       "first and last address, image CRC and trailer.");
    info->add_option("FILE", options->file, "Intel HEX file")->required();
    info->add_option("--target", options->target, "The reader's processor")
        ->check(CLI::IsMember(targets))
        ->capture_default_str();
    info->add_flag("--bootloader", options->bootloader,
                   "The file is a new bootloader (first 16 KB of flash)");
    info->add_flag("--json", options->json, "Print one JSON object on stdout instead of the text");
    info->callback([&ctx, options] { ctx.exitCode = RunHexInfo(*options); });
}

} // namespace ostrel::cli
