// CPU time that an open, idle connection costs: the receive thread on a quiet pty, in rounds of 10 s.
// Each round also measures the floor that the receive loop's 10 ms tick sets on this machine: a bare
// thread that does nothing but wait in poll() with the same tick. On a virtual machine the wake-ups
// alone can cost close to 1 % of a core, so the floor shows how much of the share is ours.
// Prints the median share of one core over the rounds (target under 1 %) and its ratio to the floor.
#include "platform/ticks.h"
#include "serial/serial_link.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRounds = 3;
constexpr int kTickMs = 10; // the receive loop's idle tick

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Share of one core the process uses while the caller's setup runs for the given time.
double ShareOver(int seconds) {
    const double cpu0 = ProcessCpuSeconds();
    const uint64_t wall0 = ostrel::GetTickCount64();
    ostrel::Sleep(static_cast<unsigned>(seconds) * 1000);
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = static_cast<double>(ostrel::GetTickCount64() - wall0) / 1000.0;
    return cpu / wall;
}

double LinkShare(const char* name, int seconds) {
    ostrel::SerialLink link;
    if (!link.OpenComPort(name)) {
        std::fprintf(stderr, "cannot open %s\n", name);
        std::exit(1);
    }
    link.StartReceiveThread();
    ostrel::Sleep(200);
    const double share = ShareOver(seconds);
    link.StopReceiveThread();
    return share;
}

double FloorShare(int fd, int seconds) {
    std::atomic<bool> stop{false};
    std::thread waiter([&] {
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, kTickMs);
        }
    });
    ostrel::Sleep(200);
    const double share = ShareOver(seconds);
    stop = true;
    waiter.join();
    return share;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::vector<double> ours, floor;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(LinkShare(name, seconds));
        floor.push_back(FloorShare(slave, seconds));
        std::printf("round %d: connection %.2f %%, bare %d ms tick %.2f %%\n", round + 1, ours.back() * 100.0,
                    kTickMs, floor.back() * 100.0);
    }
    const double share = Median(ours);
    const double tick = Median(floor);
    std::printf("idle_cpu: median of %d rounds of %d s: %.2f %% of one core (target < 1 %%) %s; the bare "
                "%d ms tick alone %.2f %%, ratio %.2f\n",
                kRounds, seconds, share * 100.0, share < 0.01 ? "OK" : "MISSED", kTickMs, tick * 100.0,
                tick > 0 ? share / tick : 0.0);
    close(slave);
    close(master);
    return 0;
}
