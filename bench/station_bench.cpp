// How the station scales: `ostrel station` runs the recipe flash (64 KiB) + setup + check version on N
// virtual readers paced at 115200 baud (data-sheet erase times), for N = 1, 2, 4 and 8. Prints each N's
// wall time divided by the wall time for one reader (target at most 1.25 for N = 8), and the CPU time
// the station process spent per reader (from wait4's resource usage, so the virtual readers, which run
// in this process, are not counted).
#include "virtual_reader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace ostrel;

constexpr int kImageBytes = 64 * 1024;
constexpr int kReaderCounts[] = {1, 2, 4, 8};
constexpr double kTarget = 1.25;

// Builds an Intel HEX text of kImageBytes in 16-byte data records between fixed first and last
// records. Each record's checksum is the two's complement of the low byte of the sum of its count,
// both address bytes, record type 0 and data; the type adds nothing to the sum.
std::string ImageText() {
    std::string text = ":020000040801F1\n";
    char part[16];
    for (int offset = 0; offset < kImageBytes; offset += 16) {
        // Offsets stay below 0x10000 here, so the mask never changes them; each record carries
        // only the low 16 address bits.
        const unsigned low = static_cast<unsigned>(offset) & 0xFFFF;
        unsigned sum = 16 + (low >> 8) + (low & 0xFF);
        std::snprintf(part, sizeof part, ":10%04X00", low);
        std::string line = part;
        for (int k = 0; k < 16; ++k) {
            // A deterministic byte pattern: at offset 16, k 0 gives 117 = 0x75 and k 1 gives 130 =
            // 0x82.
            const unsigned byte = static_cast<unsigned>(offset * 7 + k * 13 + 5) & 0xFF;
            std::snprintf(part, sizeof part, "%02X", byte);
            line += part;
            sum += byte;
        }
        // Worked: a sum whose low byte is 0x3C gives 0x100 - 0x3C = 0xC4; the final mask turns a
        // low byte of 0 into checksum 00 rather than 0x100.
        std::snprintf(part, sizeof part, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line + part;
    }
    return text + ":00000001FF\n";
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct Run {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0; // user + system of the station process
};

// Runs `ostrel station` on ports and waits for it.
Run RunStation(const std::string& ostrel, const std::string& recipe, const std::string& ports,
               const std::string& results) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // The child sends its output to /dev/null and becomes ostrel with the inherited environment,
    // so it sees the XDG variables set in main; _exit(127) runs only if execl fails.
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        ::execl(ostrel.c_str(), ostrel.c_str(), "station", recipe.c_str(), "--ports", ports.c_str(),
                "--results", results.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the resource use of that child alone, which keeps this process's virtual
    // reader threads out of the CPU figure. A failed fork or wait leaves ok false and both times
    // 0.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Seconds and microseconds are summed separately and then converted: 1 s 200000 us of user
    // time plus 0 s 300000 us of system time gives 1000 + 500 = 1500 ms.
    run.cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    // Only a normal exit with status 0 counts as success; a signal or the 127 from a failed exec
    // does not.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    const std::string bin = fs::read_symlink("/proc/self/exe").parent_path().string();
    const std::string ostrel = bin + "/ostrel";
    if (!fs::exists(ostrel)) {
        std::printf("station_bench: no %s (build the ostrel target)\n", ostrel.c_str());
        return 1;
    }
    char dirTemplate[] = "/tmp/ostrel-station-bench-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (dir == nullptr) {
        return 1;
    }
    const std::string base = dir;
    fs::create_directories(base + "/runtime");
    // The runtime directory is made private to its owner before it is handed to ostrel through
    // XDG_RUNTIME_DIR.
    fs::permissions(base + "/runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (base + "/runtime").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    WriteText(base + "/fw.hex", ImageText());
    WriteText(base + "/line.ini", "[settings]\nton=05\n");
    WriteText(base + "/line.recipe", "[flash]\nimage = fw.hex\n[setup]\nsettings = line.ini\n"
                                     "[check-version]\nimage-crc = flash\n");

    double oneReaderMs = 0;
    double ratioAtEight = 0;
    bool allOk = true;
    for (const int count : kReaderCounts) {
        std::vector<std::unique_ptr<sim::VirtualReader>> readers;
        std::string ports;
        for (int i = 0; i < count; ++i) {
            sim::VirtualReaderOptions options;
            options.name = "ttyBENCH" + std::to_string(i);
            options.baudPace = true;
            readers.push_back(std::make_unique<sim::VirtualReader>(options));
            if (!readers.back()->Start()) {
                std::printf("station_bench: cannot start a virtual reader\n");
                return 1;
            }
            // Builds a comma-separated list, e.g. ttyBENCH0,ttyBENCH1 for two readers.
            ports += (i == 0 ? "" : ",") + options.name;
        }
        const Run run = RunStation(ostrel, base + "/line.recipe", ports, base + "/results.csv");
        // The readers are destroyed before the next count starts, so no two rounds share them.
        readers.clear();
        allOk = allOk && run.ok;
        if (count == 1) {
            oneReaderMs = run.wallMs;
        }
        // Every count's wall time is divided by the N=1 time, which kReaderCounts produces first;
        // an N=1 time of zero gives ratio 0 instead of a division by zero.
        const double ratio = oneReaderMs > 0 ? run.wallMs / oneReaderMs : 0;
        if (count == 8) {
            ratioAtEight = ratio;
        }
        std::printf("station_bench: N=%d wall %.1f s, %.3f times N=1, station CPU %.0f ms per reader%s\n",
                    count, run.wallMs / 1000, ratio, run.cpuMs / count, run.ok ? "" : " (a reader failed)");
    }
    std::printf("station_bench: ratio N=8 / N=1 %.3f (target <= %.2f, %s)%s\n", ratioAtEight, kTarget,
                ratioAtEight <= kTarget ? "met" : "missed", allOk ? "" : "; some runs failed");
    fs::remove_all(base);
    return allOk ? 0 : 1;
}
