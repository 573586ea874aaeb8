// How close a firmware update comes to the time the line and the bootloader need: a 64 KiB image is
// written at 115200 baud to the virtual reader, which sends its replies at the line rate and takes its
// data-sheet erase time. Prints the elapsed time divided by the ideal: the line time of every frame and
// reply, the pauses the bootloader link prescribes, and the reader's own delays.
#include "platform/ticks.h"
#include "serial/serial_link.h"
#include "update/bootloader_frame.h"
#include "update/download_progress_dlg.h"
#include "update/hex_image.h"
#include "update/update_menu.h"
#include "virtual_reader.h"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <unistd.h>

namespace {

using namespace ostrel;

constexpr uint32_t kBaud = 115200;
constexpr double kBitsPerByte = 10.0; // start, 8 data, stop
constexpr size_t kImageBytes = 64 * 1024;
constexpr double kTarget = 1.10;
// The virtual reader's own delay before it answers Start.
constexpr double kReaderStartDelayMs = 20;
// Typical erase times of the STM32F401's sectors 4 to 7, as the virtual reader takes them.
constexpr double kReaderEraseMs = 550 + 3 * 1000;

// A host that only queues posted work for the bench's own loop.
class BenchHost : public DialogHost {
  public:
    int MessageBox(const std::string& text, const std::string&, MsgIcon) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return kIdOk;
    }
    void UpdateData(bool) override {}
    void Refresh() override {}
    void Post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    void SetTimer(int, int, std::function<void()>) override {}
    void KillTimer(int) override {}
    std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }
    bool ConfigurePort(const std::string&, ComSettings&) override { return false; }
    void RunPending() {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(queue_);
        }
        for (auto& fn : work) {
            fn();
        }
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

std::string MakeImage() {
    std::mt19937 random(7);
    std::string text = ":020000040801F1\n";
    char part[8];
    for (size_t offset = 0; offset < kImageBytes; offset += 16) {
        unsigned sum = 16 + static_cast<unsigned>(offset >> 8 & 0xFF) + static_cast<unsigned>(offset & 0xFF);
        std::snprintf(part, sizeof part, ":10%04X", static_cast<unsigned>(offset & 0xFFFF));
        text += part;
        text += "00";
        for (int i = 0; i < 16; ++i) {
            const unsigned byte = random() & 0xFF;
            std::snprintf(part, sizeof part, "%02X", byte);
            text += part;
            sum += byte;
        }
        std::snprintf(part, sizeof part, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += part;
    }
    return text + ":00000001FF\n";
}

} // namespace

int main() {
    const std::string text = MakeImage();
    const HexImage image = ParseHexImage(text, false, TargetProcessor::Stm32F401);
    if (image.result != HexParseResult::Complete) {
        std::fprintf(stderr, "image: %s\n", HexParseResultText(image.result));
        return 1;
    }
    const auto dir =
        std::filesystem::temp_directory_path() / ("ostrel_update_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "image.hex").string();
    std::ofstream(file) << text;

    sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.baudPace = true;
    options.startInBootloader = true;
    sim::VirtualReader reader(options);
    std::string error;
    if (!reader.Start(&error)) {
        std::fprintf(stderr, "virtual reader: %s\n", error.c_str());
        return 1;
    }
    SerialLink serial;
    ComSettings line;
    line.BaudRate = kBaud;
    serial.SetSettings(line);
    if (const ostrel::Status opened = serial.OpenComPort(reader.PtsPath()); !opened) {
        std::fprintf(stderr, "open: %s\n", opened.error().text.c_str());
        return 1;
    }
    serial.StartReceiveThread();

    BenchHost host;
    AppProfile profile((dir / "profile.conf").string());
    double elapsedMs = 0;
    std::string status;
    OnUpdateReaderMenu(serial, host, profile, [&](CDownloadProgressBarDlg& dlg) {
        dlg.OnInitDialog();
        dlg.m_strFilePath = file;
        std::fprintf(stderr, "writing %zu blocks at %u baud...\n", image.blocks.size(), kBaud);
        dlg.OnUpdateReader(); // returns once the worker runs
        const uint64_t start = GetTickCount64();
        while (dlg.UpdateRunning()) {
            host.RunPending();
            Sleep(1);
        }
        elapsedMs = static_cast<double>(GetTickCount64() - start);
        status = dlg.m_strStatus;
        dlg.OnCancelClose();
    });
    std::filesystem::remove_all(dir);
    if (status != "Programming complete") {
        std::fprintf(stderr, "update ended with \"%s\"\n", status.c_str());
        return 1;
    }

    // The ideal worker: line time of each frame and its 5-byte reply, the pause after every pass, the
    // pauses between the states, and the reader's erase and start delays.
    const double byteMs = kBitsPerByte * 1000.0 / kBaud;
    constexpr double kReplyBytes = 5;
    double frameBytes = 0;
    double replyBytes = 0;
    double sleepMs = 0;
    auto pass = [&](double sent, double extraSleepMs) {
        frameBytes += sent;
        replyBytes += kReplyBytes;
        sleepMs += kPassMs + extraSleepMs;
    };
    pass(5, 0); // Connect
    pass(9, 0); // Erase
    for (const auto& block : image.blocks) {
        pass(static_cast<double>(BuildWriteTextFrame(block).size()), 0);
    }
    sleepMs += 10 + kPassMs; // all written: on to Verify
    pass(21, 200 + 10);      // Verify
    pass(5, 10);             // Start
    sleepMs += 5;            // the worker's end
    const double readerMs = kReaderEraseMs + kReaderStartDelayMs;
    const double idealMs = (frameBytes + replyBytes) * byteMs + sleepMs + readerMs;
    // A pseudo-terminal carries the terminal's frames without line time; this ratio leaves it out.
    const double strictMs = replyBytes * byteMs + sleepMs + readerMs;

    std::printf(
        "update_bench: %zu blocks, elapsed %.0f ms, ideal %.0f ms (line %.0f, pauses %.0f, reader %.0f)\n",
        image.blocks.size(), elapsedMs, idealMs, (frameBytes + replyBytes) * byteMs, sleepMs, readerMs);
    std::printf("update_bench: ratio %.3f (target <= %.2f)\n", elapsedMs / idealMs, kTarget);
    std::printf("update_bench: ratio without the terminal-to-reader line time %.3f\n", elapsedMs / strictMs);
    return elapsedMs / idealMs <= kTarget ? 0 : 1;
}
