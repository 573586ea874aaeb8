// A flood of 40-byte lines paced at 921600 baud for 10 s into an open connection: every line must
// arrive. The lines are written without blocking, so a line the pseudo-terminal cannot take at once is
// lost, as a UART overrun loses it when the program falls behind. Two ways:
//   line_flood link [seconds]    into a SerialLink in this process
//   line_flood ostrel [seconds]  into `ostrel send`, which prints every line on stdout
// Prints lines due at the line rate, sent, received and lost (target 0 lost).
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 921600;
constexpr int kLineBytes = 40; // 38 characters, CR, LF
constexpr double kBitsPerByte = 10.0;

// Writes the lines at the line's pace until stop; counts those the pty took and those it refused.
void Flood(int master, const std::atomic<bool>& stop, long& sent, long& refused) {
    const double lineSeconds = kLineBytes * kBitsPerByte / kBaud;
    const auto start = Clock::now();
    char line[kLineBytes + 16];
    for (long n = 0; !stop; ++n) {
        std::this_thread::sleep_until(
            start + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(static_cast<double>(n) * lineSeconds)));
        std::snprintf(line, sizeof line, "%08ld 0123456789ABCDEF 38.2 01.01.2\r\n", n % 100000000);
        if (::write(master, line, kLineBytes) == kLineBytes) {
            ++sent;
        } else {
            ++refused;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "link";
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (mode != "link" && mode != "ostrel") {
        std::fprintf(stderr, "usage: line_flood link|ostrel [seconds]\n");
        return 2;
    }
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    std::atomic<long> received{0};
    std::atomic<long> wrong{0};
    std::atomic<bool> stop{false};
    long sent = 0;
    long refused = 0;
    if (mode == "link") {
        ostrel::SerialLink link;
        ostrel::ComSettings settings;
        settings.BaudRate = kBaud;
        link.SetSettings(settings);
        if (!link.OpenComPort(ostrel::LocalPortAddress(name))) {
            std::fprintf(stderr, "line_flood: cannot open %s\n", name);
            return 1;
        }
        link.SetLineCallback([&](const std::string& line) {
            wrong += line.size() != kLineBytes - 2 ? 1 : 0;
            ++received;
        });
        link.StartReceiveThread();
        ostrel::Sleep(100);
        std::thread writer([&] { Flood(master, stop, sent, refused); });
        ostrel::Sleep(static_cast<unsigned>(seconds) * 1000);
        stop = true;
        writer.join();
        const uint64_t settle = ostrel::GetTickCount64();
        while (received < sent && ostrel::GetTickCount64() - settle < 3000) {
            ostrel::Sleep(10);
        }
        link.StopReceiveThread();
    } else {
        int out[2];
        if (::pipe(out) != 0) {
            return 1;
        }
        const std::string bin = std::string(OSTREL_BENCH_BIN_DIR) + "/ostrel";
        const std::string baud = std::to_string(kBaud);
        const std::string timeout = std::to_string(seconds * 1000 + 20000);
        const char* args[] = {bin.c_str(), "-q", "--port",     name,   "--baud",    baud.c_str(),
                              "send",      "GO", "--quiet-ms", "3000", "--timeout", timeout.c_str(),
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t pid = 0;
        if (posix_spawn(&pid, bin.c_str(), &actions, nullptr, const_cast<char**>(args), environ) != 0) {
            std::fprintf(stderr, "line_flood: cannot start %s\n", bin.c_str());
            return 1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The flood starts once ostrel has sent its command (it listens from then on).
        std::string seen;
        const uint64_t limit = ostrel::GetTickCount64() + 10000;
        while (seen.find("GO\r") == std::string::npos && ostrel::GetTickCount64() < limit) {
            char buffer[64];
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                seen.append(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            }
        }
        std::thread reader([&] {
            std::string pending;
            char buffer[4096];
            for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
                pending.append(buffer, static_cast<size_t>(n));
                for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                    wrong += end != kLineBytes - 2 ? 1 : 0;
                    ++received;
                }
            }
        });
        std::thread writer([&] { Flood(master, stop, sent, refused); });
        ostrel::Sleep(static_cast<unsigned>(seconds) * 1000);
        stop = true;
        writer.join();
        int status = 0;
        ::waitpid(pid, &status, 0); // it ends once the line has been quiet for --quiet-ms
        reader.join();
        ::close(out[0]);
    }
    const long due = static_cast<long>(seconds * kBaud / (kLineBytes * kBitsPerByte));
    const long lost = refused + (sent - received);
    std::printf("line_flood: through %s, %d s of 40-byte lines at %d baud: %ld due, %ld sent, %ld received, "
                "%ld lost, "
                "%ld malformed (target 0 lost) %s\n",
                mode == "link" ? "the link" : "ostrel", seconds, kBaud, due, sent, received.load(), lost,
                wrong.load(), lost == 0 && wrong == 0 ? "OK" : "MISSED");
    close(slave);
    close(master);
    return 0;
}
