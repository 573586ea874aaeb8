// CPU time that an open, idle connection costs: the receive thread on a quiet pty for 10 s.
// Prints the share of one core used; the target is under 1 %.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/ticks.h"
#include "serial/serial_link.h"

namespace {

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    ostrel::SerialLink link;
    if (!link.OpenComPort(name)) {
        std::fprintf(stderr, "cannot open %s\n", name);
        return 1;
    }
    link.StartReceiveThread();
    ostrel::Sleep(200);
    const double cpu0 = ProcessCpuSeconds();
    const uint64_t wall0 = ostrel::GetTickCount64();
    ostrel::Sleep(static_cast<unsigned>(seconds) * 1000);
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = static_cast<double>(ostrel::GetTickCount64() - wall0) / 1000.0;
    link.StopReceiveThread();
    const double share = cpu / wall;
    std::printf("idle_cpu: %.3f s CPU over %.1f s wall = %.2f %% of one core (target < 1 %%) %s\n", cpu, wall,
                share * 100.0, share < 0.01 ? "OK" : "MISSED");
    close(slave);
    close(master);
    return 0;
}
