// Intel HEX parse throughput against `objcopy -I ihex -O binary` on the same 1 MiB file.
// Prints both times (best of several runs, file reading included) and the throughput ratio
// ours/objcopy (above 1: we are faster).
#include "update/hex_image.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

int main() {
    constexpr int kRuns = 7;
    const std::string dir = "/tmp/ostrel-bench-hex-" + std::to_string(::getpid());
    const std::string bin = dir + "/image.bin", hex = dir + "/image.hex", back = dir + "/back.bin";
    if (std::system(("mkdir -p " + dir).c_str()) != 0) {
        return 1;
    }
    // 380 KiB of data make a HEX file of about 1 MiB with 16-byte records, inside the application area.
    {
        std::ofstream out(bin, std::ios::binary);
        std::mt19937 rng(42);
        for (int i = 0; i < 380 * 1024; ++i) {
            out.put(static_cast<char>(rng() & 0xFF));
        }
    }
    const std::string make = "objcopy -I binary -O ihex --change-addresses 0x08010000 " + bin + " " + hex;
    if (std::system(make.c_str()) != 0) {
        std::printf("hex_parse: objcopy not available, skipped\n");
        return 0;
    }
    double ours = 1e9, theirs = 1e9;
    ostrel::HexImage image;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string text = ReadAll(hex);
        image = ostrel::ParseHexImage(text, false, ostrel::TargetProcessor::Stm32F401);
        ours = std::min(ours, Seconds(std::chrono::steady_clock::now() - t0));

        const auto t1 = std::chrono::steady_clock::now();
        if (std::system(("objcopy -I ihex -O binary " + hex + " " + back).c_str()) != 0) {
            return 1;
        }
        theirs = std::min(theirs, Seconds(std::chrono::steady_clock::now() - t1));
    }
    const double mib = static_cast<double>(ReadAll(hex).size()) / (1024.0 * 1024.0);
    std::printf("hex_parse: %.2f MiB file, %zu blocks (%s); parse %.1f ms, objcopy %.1f ms; "
                "throughput ratio ours/objcopy %.2f (target >= 1.5) %s\n",
                mib, image.blocks.size(), ostrel::HexParseResultText(image.result), ours * 1e3, theirs * 1e3,
                theirs / ours, theirs / ours >= 1.5 ? "OK" : "MISSED");
    std::system(("rm -rf " + dir).c_str());
    return image.result == ostrel::HexParseResult::Complete ? 0 : 1;
}
