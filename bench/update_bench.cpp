// How close a firmware update comes to the time the line and the bootloader need. An image of the given
// size (KiB, default 64) is written at 115200 baud in text or binary write mode to the virtual reader,
// which paces both directions at the line rate (it takes each byte of a frame only once the line has
// carried it, and delivers each reply byte once its last bit is on the line) and takes its data-sheet
// erase time. Prints the elapsed time divided by the floor: the line time of every frame and reply,
// the pauses the update prescribes between passes and states, and the reader's own erase and start
// delays (as the reader reports them). Usage: bench_update_bench [KiB] [text|binary]; target <= 1.05.
//
// Across the network: bench_update_bench KiB text|binary rfc2217 [delay-ms] runs the same update through
// ser2net on a loopback port (RFC 2217) after one over the local port and prints the ratio of the two
// (target <= 1.10); with delay-ms, a proxy holds every chunk that long each way, and the ratio is taken
// against the floor plus one round trip per pass (target <= 1.10).
#include "app/download_progress_dlg.h"
#include "app/update_menu.h"
#include "network/delay_proxy.h"
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/ser2net_server.h"
#include "update/bootloader_frame.h"
#include "update/hex_image.h"
#include "virtual_reader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
constexpr double kTarget = 1.05;
// Across the network: against the local port, or against the floor with the added round trips.
constexpr double kNetworkTarget = 1.10;
// The application area of the STM32F401 (sectors 4 to 7) holds at most this much.
constexpr size_t kMaxImageKiB = 448;
// The longest the bench's loop sleeps without a report of the update.
constexpr int kIdleWaitMs = 100;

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
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(fn));
        }
        posted_.notify_one();
    }
    void SetTimer(int, int, std::function<void()>) override {}
    void KillTimer(int) override {}
    std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }
    bool ConfigurePort(const std::string&, ComSettings&) override { return false; }
    // Sleeps until work is posted or timeoutMs has passed: the bench's loop wakes for the update's
    // reports only, not on a tick of its own that would take the processor from the update's threads.
    void WaitForPost(int timeoutMs) {
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); });
    }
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
    std::condition_variable posted_;
    std::deque<std::function<void()>> queue_;
};

// Random data from the application start on, 16 bytes a record, with an extended address record at
// every 64 KiB.
std::string MakeImage(size_t bytes) {
    std::mt19937 random(7);
    std::string text;
    char part[24];
    for (size_t offset = 0; offset < bytes; offset += 16) {
        const uint32_t address = 0x08010000u + static_cast<uint32_t>(offset);
        if (offset == 0 || (address & 0xFFFF) == 0) {
            const unsigned upper = address >> 16;
            const unsigned sum = 2 + 4 + (upper >> 8) + (upper & 0xFF);
            std::snprintf(part, sizeof part, ":02000004%04X%02X\n", upper, (0x100 - (sum & 0xFF)) & 0xFF);
            text += part;
        }
        unsigned sum = 16 + (address >> 8 & 0xFF) + (address & 0xFF);
        std::snprintf(part, sizeof part, ":10%04X00", address & 0xFFFF);
        text += part;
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

// One update of image from file to a fresh virtual reader: directly on its pty (network false), or
// through ser2net with RFC 2217, behind a proxy that adds delayMs each way when delayMs > 0.
struct TimedUpdate {
    bool ok = false;
    double elapsedMs = 0;
    double readerMs = 0; // the reader's own erase and start delays
};

TimedUpdate TimeUpdate(const std::string& file, const std::filesystem::path& dir, bool binary, bool network,
                       int delayMs, size_t blocks) {
    TimedUpdate run;
    sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.baudPace = true;
    options.startInBootloader = true;
    options.binary = binary; // the bootloader's identification then asks for Write binary frames
    sim::VirtualReader reader(options);
    std::string error;
    if (!reader.Start(&error)) {
        std::fprintf(stderr, "virtual reader: %s\n", error.c_str());
        return run;
    }
    std::string port = reader.PtsPath();
    test::Ser2netServer server;
    std::unique_ptr<bench::DelayProxy> proxy;
    if (network) {
        if (!server.Start(reader.PtsPath(), kBaud, true, &error)) {
            std::fprintf(stderr, "ser2net: %s\n", error.c_str());
            return run;
        }
        port = server.Name();
        if (delayMs > 0) {
            proxy = std::make_unique<bench::DelayProxy>(server.Port(), delayMs);
            port = "rfc2217://127.0.0.1:" + std::to_string(proxy->Port());
        }
    }
    SerialLink serial;
    ComSettings line;
    line.BaudRate = kBaud;
    serial.SetSettings(line);
    const auto address = ostrel::ParsePortAddress(port);
    if (!address) {
        std::fprintf(stderr, "%s: %s\n", port.c_str(), address.error().text.c_str());
        return run;
    }
    if (const ostrel::Status opened = serial.OpenComPort(*address); !opened) {
        std::fprintf(stderr, "open %s: %s\n", port.c_str(), opened.error().text.c_str());
        return run;
    }
    serial.StartReceiveThread();
    const uint64_t readerDelaysBefore = reader.ReplyDelaysMs();

    BenchHost host;
    AppProfile profile((dir / "profile.conf").string());
    std::string status;
    OnUpdateReaderMenu(serial, host, profile, [&](CDownloadProgressBarDlg& dlg) {
        dlg.OnInitDialog();
        dlg.m_strFilePath = file;
        std::fprintf(stderr, "writing %zu blocks at %u baud in %s mode on %s...\n", blocks, kBaud,
                     binary ? "binary" : "text", port.c_str());
        dlg.OnUpdateReader(); // returns once the worker runs
        const uint64_t start = GetTickCount64();
        while (dlg.UpdateRunning()) {
            host.RunPending();
            host.WaitForPost(kIdleWaitMs);
        }
        run.elapsedMs = static_cast<double>(GetTickCount64() - start);
        status = dlg.m_strStatus;
        dlg.OnCancelClose();
    });
    if (status != "Programming complete") {
        std::fprintf(stderr, "update ended with \"%s\"\n", status.c_str());
        return run;
    }
    run.readerMs = static_cast<double>(reader.ReplyDelaysMs() - readerDelaysBefore);
    run.ok = true;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const size_t kib = argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 64;
    const bool binary = argc > 2 && std::string(argv[2]) == "binary";
    const bool network = argc > 3 && std::string(argv[3]) == "rfc2217";
    const int delayMs = network && argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    if (network && test::Ser2netServer::Program().empty()) {
        std::printf("update_bench: SKIPPED: %s\n", test::Ser2netServer::kMissing);
        return 0;
    }
    if (kib > kMaxImageKiB) {
        std::fprintf(stderr, "update_bench: at most %zu KiB fit the application area\n", kMaxImageKiB);
        return 2;
    }
    // The area's last record holds the image's CRC trailer: a full-size image leaves it out.
    const size_t bytes = std::min(kib * 1024, kMaxImageKiB * 1024 - 16);
    const std::string text = MakeImage(bytes);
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

    // Across the network without added delay: the local port's time is the measure.
    TimedUpdate local;
    if (network && delayMs == 0) {
        local = TimeUpdate(file, dir, binary, false, 0, image.blocks.size());
        if (!local.ok) {
            std::filesystem::remove_all(dir);
            return 1;
        }
    }
    const TimedUpdate measured = TimeUpdate(file, dir, binary, network, delayMs, image.blocks.size());
    std::filesystem::remove_all(dir);
    if (!measured.ok) {
        return 1;
    }
    const double elapsedMs = measured.elapsedMs;

    // The floor: line time of each frame and its 5-byte reply, the pause after every pass, the pauses
    // between the states, and the delays the reader took before its replies.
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
        pass(static_cast<double>((binary ? BuildWriteBinaryFrame(block) : BuildWriteTextFrame(block)).size()),
             0);
    }
    sleepMs += 10 + kPassMs; // all written: on to Verify
    pass(21, 200 + 10);      // Verify
    pass(5, 10);             // Start
    sleepMs += 5;            // the worker's end
    const double readerMs = measured.readerMs;
    const double lineMs = (frameBytes + replyBytes) * byteMs;
    // Behind the proxy every pass waits for one round trip more.
    const double passes = static_cast<double>(image.blocks.size()) + 4;
    const double roundTripsMs = passes * 2.0 * delayMs;
    const double floorMs = lineMs + sleepMs + readerMs + roundTripsMs;
    if (network && delayMs == 0) {
        const double ratio = elapsedMs / local.elapsedMs;
        std::printf("update_bench: %zu KiB %s over RFC 2217 on loopback %.0f ms, local port %.0f ms\n", kib,
                    binary ? "binary" : "text", elapsedMs, local.elapsedMs);
        std::printf("update_bench: %zu KiB %s rfc2217/local ratio %.3f (target <= %.2f) %s\n", kib,
                    binary ? "binary" : "text", ratio, kNetworkTarget,
                    ratio <= kNetworkTarget ? "OK" : "MISSED");
        return 0;
    }
    if (network) {
        const double ratio = elapsedMs / floorMs;
        std::printf(
            "update_bench: %zu KiB %s over RFC 2217 with %d ms each way: elapsed %.0f ms, floor %.0f ms = "
            "line %.0f + pauses %.0f + reader %.0f + round trips %.0f\n",
            kib, binary ? "binary" : "text", delayMs, elapsedMs, floorMs, lineMs, sleepMs, readerMs,
            roundTripsMs);
        std::printf("update_bench: %zu KiB %s rfc2217+%dms ratio %.3f (target <= %.2f) %s\n", kib,
                    binary ? "binary" : "text", delayMs, ratio, kNetworkTarget,
                    ratio <= kNetworkTarget ? "OK" : "MISSED");
        return 0;
    }
    const double ratio = elapsedMs / floorMs;
    std::printf(
        "update_bench: %zu KiB %s, %zu blocks: elapsed %.0f ms, floor %.0f ms = line both ways %.0f + "
        "pauses %.0f + reader %.0f\n",
        kib, binary ? "binary" : "text", image.blocks.size(), elapsedMs, floorMs, lineMs, sleepMs, readerMs);
    std::printf("update_bench: %zu KiB %s ratio %.3f (target <= %.2f) %s\n", kib, binary ? "binary" : "text",
                ratio, kTarget, ratio <= kTarget ? "OK" : "MISSED");
    return 0;
}
