// A flood of 40-byte lines at the pace of 115200 baud for 10 s into an open connection: every line
// must arrive. Prints lines sent, lines received and the share lost (target 0).
#include "platform/ticks.h"
#include "serial/serial_link.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    constexpr int kBaud = 115200;
    constexpr int kLineBytes = 40; // 38 characters, CR, LF
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    ostrel::SerialLink link;
    ostrel::ComSettings settings;
    settings.BaudRate = kBaud;
    link.SetSettings(settings);
    if (!link.OpenComPort(name)) {
        std::fprintf(stderr, "cannot open %s\n", name);
        return 1;
    }
    std::atomic<long> received{0};
    std::atomic<long> wrong{0};
    link.SetLineCallback([&](const std::string& line) {
        if (line.size() != kLineBytes - 2) {
            wrong++;
        }
        received++;
    });
    link.StartReceiveThread();
    ostrel::Sleep(100);

    // 10 bits per byte on the line: a line every 40 * 10 / 115200 s.
    const double lineMs = kLineBytes * 10.0 * 1000.0 / kBaud;
    long sent = 0;
    const uint64_t start = ostrel::GetTickCount64();
    while (ostrel::GetTickCount64() - start < static_cast<uint64_t>(seconds) * 1000) {
        const double due = static_cast<double>(sent) * lineMs;
        const double now = static_cast<double>(ostrel::GetTickCount64() - start);
        if (now < due) {
            ostrel::Sleep(1);
            continue;
        }
        char line[kLineBytes + 16];
        // 38 characters, then CR LF.
        std::snprintf(line, sizeof line, "%08ld 0123456789ABCDEF 38.2 01.01.2\r\n", sent % 100000000);
        if (write(master, line, kLineBytes) != kLineBytes) {
            std::fprintf(stderr, "write failed\n");
            return 1;
        }
        sent++;
    }
    const uint64_t settle = ostrel::GetTickCount64();
    while (received < sent && ostrel::GetTickCount64() - settle < 3000) {
        ostrel::Sleep(10);
    }
    link.StopReceiveThread();
    const long lost = sent - received;
    std::printf("line_flood: %ld lines sent in %d s at %d baud, %ld received, %ld lost, %ld malformed "
                "(lost share %.4f, target 0) %s\n",
                sent, seconds, kBaud, received.load(), lost, wrong.load(),
                sent ? static_cast<double>(lost) / static_cast<double>(sent) : 0.0,
                lost == 0 && wrong == 0 ? "OK" : "MISSED");
    close(slave);
    close(master);
    return lost == 0 ? 0 : 1;
}
