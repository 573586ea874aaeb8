// The system's steady clock in milliseconds, and sleeping on it.
#include "platform/clock.h"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace ostrel {
namespace {

constexpr long kNsPerSecond = 1'000'000'000L;

} // namespace

uint64_t SystemTickCount64() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemSleep(unsigned milliseconds) {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= kNsPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNsPerSecond;
    }
    // An absolute deadline: an interrupted sleep resumes towards the same end, never a fresh interval.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace ostrel
