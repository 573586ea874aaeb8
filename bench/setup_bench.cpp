// The time of a full reader setup (the longest sequence: SEMI, Bluetooth, time, date and database on)
// against the virtual reader at 19200 baud, which paces both directions as a reader behind a UART: it
// takes each command byte only once the line has carried it and delivers each reply byte once its last
// bit is on the line. The floor is the line time of every command and reply (10 bits a byte, 8N1) plus
// the delays the reader took before its replies. Prints the median ratio over the runs; target <= 1.10.
#include "app/console_log.h"
#include "panel/panel_state.h"
#include "platform/host.h"
#include "platform/ticks.h"
#include "reader/reader_operations.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "settings/settings_file.h"
#include "virtual_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double kBaud = 19200.0;
constexpr double kBitsPerByte = 10.0; // 8N1: start bit, eight data bits, stop bit

// A host that shows nothing: the benchmark reads the outcome from the return value.
class QuietHost : public ostrel::DialogHost {
  public:
    int MessageBox(const std::string& text, const std::string&, ostrel::MsgIcon) override {
        last = text;
        return ostrel::kIdOk;
    }
    void UpdateData(bool) override {}
    void Refresh() override {}
    void Post(std::function<void()>) override {}
    void SetTimer(int, int, std::function<void()>) override {}
    void KillTimer(int) override {}
    std::optional<std::string> ChooseFile(const ostrel::FileDialogRequest&) override { return std::nullopt; }
    bool ConfigurePort(const std::string&, ostrel::ComSettings&) override { return false; }
    std::string last;
};

ostrel::PanelState LongestSetup() {
    // A first start's panel with every optional step switched on.
    ostrel::PanelState p = ostrel::DefaultPanel();
    p.semiMode = true;
    p.semi.checked = true;
    p.carrierIdOffset.text = "02";
    p.carrierIdLength.text = "10";
    p.carrierIdFormat.Select(ostrel::CarrierIdFormat::Ascii);
    p.dataFormat.Select(ostrel::DataFormat::Hex);
    p.bluetooth.checked = true;
    p.bluetoothMode.Select(ostrel::BluetoothMode::Hid);
    p.fullIso = true;
    p.setTimeDate.checked = true;
    p.database.checked = true;
    return p;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const unsigned replyDelayMs = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;

    ostrel::sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.baudPace = true;
    options.replyDelayMs = replyDelayMs;
    ostrel::sim::VirtualReader reader(options);
    std::string error;
    if (!reader.Start(&error)) {
        std::fprintf(stderr, "setup_bench: no virtual reader: %s\n", error.c_str());
        return 1;
    }
    ostrel::SerialLink link;
    ostrel::ComSettings settings = link.Settings();
    settings.BaudRate = static_cast<uint32_t>(kBaud);
    link.SetSettings(settings);
    if (!link.OpenComPort(ostrel::LocalPortAddress(reader.PtsPath()))) {
        std::fprintf(stderr, "setup_bench: cannot open %s\n", reader.PtsPath().c_str());
        return 1;
    }
    link.StartReceiveThread();
    QuietHost host;
    ostrel::PanelState panel = LongestSetup();
    ostrel::ConsoleLog console;
    link.AddSink(console);
    ostrel::ReaderOperations ops(link, host, panel, console);

    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        const size_t linesBefore = reader.ReceivedLines().size();
        const uint64_t delaysBefore = reader.ReplyDelaysMs();
        const uint64_t start = ostrel::GetTickCount64();
        const ostrel::OperationResult outcome = ops.SetupReader();
        const auto elapsedMs = static_cast<double>(ostrel::GetTickCount64() - start);
        if (!outcome) {
            std::fprintf(stderr, "setup_bench: setup failed: %s\n",
                         ostrel::Describe(outcome.error()).c_str());
            return 1;
        }
        const auto lines = reader.ReceivedLines();
        const size_t replyBytes = console.ReceiveText().size(); // every reply line with its CR LF
        size_t bytes = replyBytes;
        size_t commands = 0;
        for (size_t i = linesBefore; i < lines.size(); ++i) {
            bytes += lines[i].size() + 1; // the command and its CR
            ++commands;
        }
        const auto readerMs = static_cast<double>(reader.ReplyDelaysMs() - delaysBefore);
        const double lineMs = static_cast<double>(bytes) * kBitsPerByte * 1000.0 / kBaud;
        const double floorMs = lineMs + readerMs;
        ratios.push_back(elapsedMs / floorMs);
        std::printf(
            "run %d: %zu commands, %zu bytes both ways (%zu of replies), %.0f ms for a floor of %.1f ms "
            "(line %.1f + reader %.0f): ratio %.3f\n",
            run + 1, commands, bytes, replyBytes, elapsedMs, floorMs, lineMs, readerMs, elapsedMs / floorMs);
    }
    link.StopReceiveThread();
    link.RemoveSink(console);
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("setup_bench: median ratio %.3f over %d runs (target <= 1.10) %s\n", median, runs,
                median <= 1.10 ? "OK" : "MISSED");
    return 0;
}
