// flash, hex-info: the firmware update from the command line. `ostrel flash` runs the update dialog's
// own hand-over and worker through the command-line host, so it behaves exactly like "Update Reader".
#include "base/file_io.h"
#include "base/hex_text.h"
#include "cli/cli_context.h"
#include "update/download_progress_dlg.h"
#include "update/hex_image.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <unistd.h>

namespace ostrel::cli {
namespace {

constexpr const char* kComplete = "Programming complete";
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

// Shows the dialog's progress on stderr: a redrawn bar on a terminal, else one line per status change.
class ProgressDisplay {
  public:
    explicit ProgressDisplay(bool terminal) : terminal_(terminal) {}

    void Show(const CDownloadProgressBarDlg& dlg) {
        const std::string& status = dlg.m_strStatus;
        const int percent = dlg.m_progressPos;
        const std::string& elapsed = dlg.m_staticElapsed.text;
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

int RunFlash(CliContext& ctx, const UpdateOptions& options) {
    auto link = OpenReaderLink(ctx);
    if (!link) {
        return kExitFailed;
    }
    CliHost& host = ctx.host;
    host.SetFileAnswer(options.file);
    const bool terminal = ::isatty(STDERR_FILENO) && !ctx.verbose;
    ProgressDisplay display(terminal);
    bool complete = false;
    bool started = false;

    g_interrupted = false;
    auto previous = std::signal(SIGINT, OnInterrupt);
    OnUpdateReaderMenu(*link, host, ctx.profile, [&](CDownloadProgressBarDlg& dlg) {
        dlg.OnInitDialog();
        dlg.OnSelectUpdateFile();
        dlg.m_nTargetProcessor = static_cast<int>(TargetFrom(options.target));
        dlg.m_bBootloader = options.bootloader;
        dlg.m_comboBaudrate.selection =
            dlg.m_comboBaudrate.FindStringExact(std::to_string(options.downloadBaud));
        if (ctx.verbose) {
            auto mutex = std::make_shared<std::mutex>();
            dlg.Link().SetTrafficCallback([mutex](bool sent, const Frame& frame) {
                std::lock_guard lock(*mutex);
                std::cerr << (sent ? "TX " : "RX ") << HexBytes(frame.data(), frame.size()) << std::endl;
            });
        }
        std::cerr << "Handing the reader on " << link->PortName() << " over to its bootloader..."
                  << std::endl;
        dlg.OnUpdateReader();
        started = dlg.UpdateRunning();
        while (dlg.UpdateRunning()) {
            host.RunUntil([] { return g_interrupted.load(); }, kRedrawMs);
            if (g_interrupted) {
                display.Finish();
                std::cerr << "Cancelling: the update ends after the current step..." << std::endl;
                dlg.OnCancelClose();
                g_interrupted = false;
            }
            display.Show(dlg);
        }
        host.RunPending();
        display.Show(dlg);
        display.Finish();
        complete = started && dlg.m_strStatus == kComplete;
    });
    std::signal(SIGINT, previous);
    link->StopReceiveThread();
    return complete ? kExitOk : kExitFailed;
}

} // namespace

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
