// How far the short prescribed pauses overshoot: a 5 ms pause (the update's pass pause) and a 2 ms one
// (the receive loop's pause after a line end), taken many times on a thread as the download worker
// takes them, once as a plain relative sleep with the kernel's default timer slack and once as the
// program sleeps now (Sleep: an absolute deadline, on a thread with fine timer slack). Each way runs
// idle and beside two threads that keep both cores busy, as a loaded build machine does. Prints the
// median and the 99th percentile overshoot; a pause never ends early in either way.
#include "platform/ticks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSamples = 400;
constexpr int kLoadThreads = 2; // one per core of the build machine

struct Overshoot {
    double medianUs = 0;
    double p99Us = 0;
    double shortestUs = 0; // negative would mean a pause ended early
};

Overshoot Measure(unsigned pauseMs, bool ours) {
    std::vector<double> samples;
    std::thread worker([&] {
        if (ours) {
            ostrel::UseFineTimerSlack();
        }
        for (int i = 0; i < kSamples; ++i) {
            const auto start = Clock::now();
            if (ours) {
                ostrel::Sleep(pauseMs);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            const auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            samples.push_back(took - pauseMs * 1000.0);
        }
    });
    worker.join();
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.front()};
}

void Row(const char* load, unsigned pauseMs) {
    const Overshoot before = Measure(pauseMs, false);
    const Overshoot now = Measure(pauseMs, true);
    std::printf(
        "pause_overshoot: %s, %u ms pause: relative sleep, default slack: median %.0f us, p99 %.0f us; "
        "absolute deadline, fine slack: median %.0f us, p99 %.0f us; shortest %.0f / %.0f us "
        "(never below 0)\n",
        load, pauseMs, before.medianUs, before.p99Us, now.medianUs, now.p99Us, before.shortestUs,
        now.shortestUs);
}

} // namespace

int main() {
    Row("idle", 5);
    Row("idle", 2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (int i = 0; i < kLoadThreads; ++i) {
        load.emplace_back([&stop] {
            volatile unsigned long spin = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                spin = spin + 1;
            }
        });
    }
    Row("both cores busy", 5);
    Row("both cores busy", 2);
    stop = true;
    for (auto& t : load) {
        t.join();
    }
    return 0;
}
