// flash, hex-info: the firmware update from the command line. `ostrel flash` runs the same update
// session as "Update Reader" (hand-over and worker), shows its reports on stderr with the dialog's texts
// and exits with the status its outcome calls for.
#include "cli/update_commands.h"

#include "base/file_io.h"
#include "base/hex_text.h"
#include "base/messages.h"
#include "cli/cli_context.h"
#include "platform/ticks.h"
#include "update/firmware_file.h"
#include "update/hex_image.h"
#include "update/update_texts.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace ostrel::cli {
namespace {

// Width of the progress bar on a terminal, in characters.
constexpr int kBarWidth = 30;
// How often the terminal display is redrawn while an update runs.
constexpr int kRedrawMs = 100;

struct UpdateOptions {
    std::string file;
    std::string target = "STM32F401";
    bool bootloader = false;
    int downloadBaud = 115200;
};

TargetProcessor TargetFrom(const std::string& name) {
    return name == "STM32L452" ? TargetProcessor::Stm32L452 : TargetProcessor::Stm32F401;
}

std::atomic<bool> g_interrupted{false};
extern "C" void OnInterrupt(int) {
    g_interrupted = true;
}

std::string Hex32(uint32_t value) {
    return "0x" + HexNumber(value, 8);
}

int RunHexInfo(const UpdateOptions& options) {
    auto text = ReadWholeFile(options.file, kMaxHexFileBytes);
    if (!text) {
        std::cerr << "Cannot open " << options.file << ": " << text.error().text << std::endl;
        return kExitFailed;
    }
    const TargetProcessor target = TargetFrom(options.target);
    const HexImage image = ParseHexImage(*text, options.bootloader, target);
    std::cout << "File:    " << options.file << "\n"
              << "Target:  " << TargetName(target) << (options.bootloader ? " bootloader" : " application")
              << "\n"
              << "Result:  " << HexParseResultText(image.result);
    if (image.line != 0) {
        std::cout << " at line " << image.line;
    }
    std::cout << "\n";
    if (image.result != HexParseResult::Complete) {
        std::cout.flush();
        return kExitFailed;
    }
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    for (const auto& block : image.blocks) {
        first = std::min(first, block.address);
        if (block.length > 0) {
            last = std::max(last, block.address + block.length - 1u);
        }
    }
    const ImageBlock& trailer = image.blocks.back();
    std::cout << "Blocks:  " << image.blocks.size() << " (held-back block and trailer included)\n"
              << "First:   " << Hex32(first) << "\n"
              << "Last:    " << Hex32(last) << "\n"
              << "CRC:     " << Hex32(image.crc) << "\n"
              << "Trailer: " << Hex32(trailer.address) << ", " << static_cast<int>(trailer.length)
              << " bytes: " << HexBytes(trailer.data.data(), trailer.length) << std::endl;
    return kExitOk;
}

// What the display shows, kept as the update dialog keeps it: the status line, the progress and the
// elapsed time since the bootloader answered.
struct FlashView {
    std::string status;
    int percent = 0;
    std::string elapsed = ElapsedTimeText(0);
};

// Shows the update's progress on stderr: a redrawn bar on a terminal, else one line per status change.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(bool terminal) : terminal_(terminal) {}

    void Show(const FlashView& view) {
        const std::string& status = view.status;
        const int percent = view.percent;
        const std::string& elapsed = view.elapsed;
        if (terminal_) {
            const int filled = percent * kBarWidth / 100;
            std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
                      << std::string(static_cast<size_t>(kBarWidth - filled), ' ') << "] " << percent
                      << " %  " << elapsed << "  " << status << "\033[K" << std::flush;
            drawn_ = true;
            return;
        }
        // Plain lines for logs: each new status, and the progress in steps of ten.
        if (status != lastStatus_ || percent / 10 != lastPercent_ / 10) {
            std::cerr << elapsed << "  " << percent << " %  " << status << std::endl;
            lastStatus_ = status;
            lastPercent_ = percent;
        }
    }
    void Finish() {
        if (terminal_ && drawn_) {
            std::cerr << std::endl;
        }
    }

  private:
    bool terminal_;
    bool drawn_ = false;
    std::string lastStatus_;
    int lastPercent_ = -1;
};

// The update's reports as the main thread sees them (posted through the host's queue).
struct FlashState {
    FlashView view;
    std::optional<UpdateEnd> end;
    std::atomic<bool> clockRunning{false};
    std::atomic<uint32_t> connectedAtMs{0};
};

UpdateCallbacks FlashCallbacks(CliHost& host, FlashState& state) {
    UpdateCallbacks callbacks;
    callbacks.connected = [&state](uint32_t connectedAtMs) {
        state.connectedAtMs = connectedAtMs;
        state.clockRunning = true;
    };
    callbacks.progress = [&host, &state](int percent) {
        host.Post([&state, percent] { state.view.percent = std::clamp(percent, 0, 100); });
    };
    callbacks.status = [&host, &state](int code) {
        host.Post([&state, code] {
            if (auto text = DownloadStatusText(code)) {
                state.view.status = *text;
            }
        });
    };
    callbacks.ended = [&host, &state](const UpdateEnd& end) {
        state.clockRunning = false;
        host.Post([&state, end] { state.end = end; });
    };
    return callbacks;
}

void PrintError(const char* text) {
    std::cerr << kErrorCaption << ": " << text << std::endl;
}

int RunFlash(CliContext& ctx, const UpdateOptions& options) {
    auto link = OpenReaderLink(ctx);
    if (!link) {
        return kExitFailed;
    }
    CliHost& host = ctx.host;
    const bool terminal = ::isatty(STDERR_FILENO) && !ctx.verbose;
    ProgressDisplay display(terminal);
    const LentLine kept = LendLine(*link);

    UpdateRequest request;
    // Remembered for the next update as the dialog remembers it; a file that cannot be opened is
    // refused by the session before the reader is touched.
    if (auto firmware = CheckFirmwareFile(options.file)) {
        request.imagePath = firmware->path;
        RememberFirmwareFile(ctx.profile, *firmware);
    }
    if (kept.live) {
        request.handover.applicationBaud = kept.settings.BaudRate;
    }
    request.handover.downloadBaud = static_cast<uint32_t>(options.downloadBaud);
    request.handover.target = TargetFrom(options.target);
    request.handover.bootloaderMode = options.bootloader;

    UpdateSession session(*link);
    if (ctx.verbose) {
        auto mutex = std::make_shared<std::mutex>();
        session.Link().SetTrafficCallback([mutex](bool sent, const Frame& frame) {
            std::lock_guard lock(*mutex);
            std::cerr << (sent ? "TX " : "RX ") << HexBytes(frame.data(), frame.size()) << std::endl;
        });
    }
    FlashState state;
    g_interrupted = false;
    auto previous = std::signal(SIGINT, OnInterrupt);
    std::cerr << "Handing the reader on " << link->PortName() << " over to its bootloader..." << std::endl;
    state.end = session.Start(request, FlashCallbacks(host, state));
    // An update that ended before the worker started says why at once, as the dialog's box does.
    const bool endedEarly = state.end.has_value();
    if (const char* message = endedEarly ? UpdateEndMessage(*state.end) : nullptr) {
        PrintError(message);
    }
    while (!state.end) {
        host.RunUntil([&state] { return g_interrupted.load() || state.end.has_value(); }, kRedrawMs);
        if (g_interrupted) {
            display.Finish();
            std::cerr << "Cancelling: the update ends after the current step..." << std::endl;
            session.Stop();
            g_interrupted = false;
        }
        if (state.clockRunning) {
            state.view.elapsed = ElapsedTimeText(GetTickCount32() - state.connectedAtMs);
        }
        display.Show(state.view);
    }
    session.Stop();
    host.RunPending();
    if (const char* message = endedEarly ? nullptr : UpdateEndMessage(*state.end)) {
        PrintError(message);
    }
    display.Show(state.view);
    display.Finish();
    std::signal(SIGINT, previous);
    GiveLineBack(*link, kept.settings);
    link->StopReceiveThread();
    return ExitCodeFor(state.end->outcome);
}

} // namespace

int ExitCodeFor(UpdateOutcome outcome) {
    switch (outcome) {
    case UpdateOutcome::Complete:
        return kExitOk;
    case UpdateOutcome::Failed:
    case UpdateOutcome::Cancelled:
    case UpdateOutcome::CannotOpenFile:
    case UpdateOutcome::NoPortAccess:
    case UpdateOutcome::ConnectFailed:
    case UpdateOutcome::NoBootloaderCommunication:
    case UpdateOutcome::WrongTarget:
        return kExitFailed;
    }
    return kExitFailed;
}

void AddUpdateCommands(CLI::App& app, CliContext& ctx) {
    auto options = std::make_shared<UpdateOptions>();
    const std::vector<std::string> targets{"STM32F401", "STM32L452"};

    auto* flash = app.add_subcommand(
        "flash", "Update the reader's firmware from an Intel HEX file (as \"Update Reader\" does).\n"
                 "Exit status 0 exactly when the update ended with \"Programming complete\".");
    flash->add_option("FILE", options->file, "Intel HEX file of the new firmware")->required();
    flash->add_option("--target", options->target, "The reader's processor")
        ->check(CLI::IsMember(targets))
        ->capture_default_str();
    flash->add_flag("--bootloader", options->bootloader,
                    "The file is a new bootloader (first 16 KB of flash)");
    flash->add_option("--download-baud", options->downloadBaud, "Baud rate while the bootloader is spoken to")
        ->check(CLI::IsMember(std::vector<int>{9600, 19200, 38400, 57600, 115200}))
        ->capture_default_str();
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
    info->callback([&ctx, options] { ctx.exitCode = RunHexInfo(*options); });
}

} // namespace ostrel::cli
