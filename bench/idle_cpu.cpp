// What an open, idle connection costs: the receive thread on a quiet pty for 10 s. Counts the thread's
// wake-ups (its voluntary context switches, from /proc: each is a return from blocking) and the CPU the
// whole process used meanwhile, as a share of one core. Targets: at most 1 wake-up a second and under
// 0.05 % of a core.
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The ids of this process's threads other than the calling one.
std::vector<std::string> OtherThreads() {
    std::vector<std::string> tids;
    const std::string self = std::to_string(::gettid());
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string tid = entry->d_name;
            if (tid != "." && tid != ".." && tid != self) {
                tids.push_back(tid);
            }
        }
        ::closedir(dir);
    }
    return tids;
}

long long VoluntarySwitches(const std::string& tid) {
    std::ifstream status("/proc/self/task/" + tid + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            return std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    ostrel::SerialLink link;
    if (!link.OpenComPort(ostrel::LocalPortAddress(name))) {
        std::fprintf(stderr, "idle_cpu: cannot open %s\n", name);
        return 1;
    }
    link.StartReceiveThread();
    ostrel::Sleep(200); // the thread has started and settled into its wait
    const std::vector<std::string> threads = OtherThreads();
    if (threads.size() != 1) {
        std::fprintf(stderr, "idle_cpu: expected the receive thread alone, found %zu threads\n",
                     threads.size());
        return 1;
    }
    const long long switches0 = VoluntarySwitches(threads[0]);
    const double cpu0 = ProcessCpuSeconds();
    const uint64_t wall0 = ostrel::GetTickCount64();
    ostrel::Sleep(static_cast<unsigned>(seconds) * 1000);
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = static_cast<double>(ostrel::GetTickCount64() - wall0) / 1000.0;
    const long long wakeUps = VoluntarySwitches(threads[0]) - switches0;
    link.StopReceiveThread();
    const double perSecond = static_cast<double>(wakeUps) / wall;
    const double share = cpu / wall * 100.0;
    std::printf(
        "idle_cpu: %d s of an open idle connection: receive thread %lld wake-ups, %.2f per s (target <= 1) "
        "%s; process CPU %.4f %% of one core (target < 0.05 %%) %s\n",
        seconds, wakeUps, perSecond, perSecond <= 1.0 ? "OK" : "MISSED", share,
        share < 0.05 ? "OK" : "MISSED");
    close(slave);
    close(master);
    return 0;
}
