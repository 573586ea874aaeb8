// Milliseconds and sleeping on Windows. Sleep ends on a deadline taken from the performance counter, and
// UseFineTimerSlack raises the system timer's resolution to 1 ms (timeBeginPeriod) once for the
// process, so short pauses on the line end close to their deadline instead of on the next 15.6 ms tick.
// Neither ever makes a wait shorter than asked.
#include "platform/ticks.h"

#include "platform/clock.h"
#include "platform/win32/windows_api.h"

#include <mutex>
// timeBeginPeriod; needs windows.h first.
#include <mmsystem.h>

namespace ostrel {
namespace {

// The timer resolution UseFineTimerSlack asks for, in milliseconds: the finest the system offers.
constexpr UINT kFineTimerPeriodMs = 1;
constexpr int64_t kMsPerSecond = 1000;

int64_t CounterFrequency() {
    static const int64_t frequency = [] {
        LARGE_INTEGER value{};
        ::QueryPerformanceFrequency(&value);
        return value.QuadPart > 0 ? value.QuadPart : 1;
    }();
    return frequency;
}

int64_t CounterNow() {
    LARGE_INTEGER value{};
    ::QueryPerformanceCounter(&value);
    return value.QuadPart;
}

} // namespace

uint64_t SystemTickCount64() {
    return ::GetTickCount64();
}

void SystemSleep(unsigned milliseconds) {
    const int64_t frequency = CounterFrequency();
    const int64_t deadline = CounterNow() + static_cast<int64_t>(milliseconds) * frequency / kMsPerSecond;
    // The system's Sleep may end up to a timer tick early: sleep again for what is left until the
    // deadline has passed, rounding the rest up so that the loop does not spin.
    for (;;) {
        const int64_t left = deadline - CounterNow();
        if (left <= 0) {
            return;
        }
        const int64_t leftMs = (left * kMsPerSecond + frequency - 1) / frequency;
        ::Sleep(static_cast<DWORD>(leftMs));
    }
}

void UseFineTimerSlack() {
    // The resolution is a process-wide setting: raise it once and keep it for the process's life.
    // Failure leaves the default resolution, which only makes waits end later.
    static std::once_flag raised;
    std::call_once(raised, [] { ::timeBeginPeriod(kFineTimerPeriodMs); });
}

} // namespace ostrel
