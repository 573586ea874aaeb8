// Milliseconds from a steady clock, and sleeping.
#pragma once

#include <cstdint>

namespace ostrel {

// Milliseconds since an arbitrary fixed point; never goes backwards.
uint64_t GetTickCount64();
// The low 32 bits of GetTickCount64(), as the line timing keeps it.
inline uint32_t GetTickCount32() {
    return static_cast<uint32_t>(GetTickCount64());
}
// Sleeps at least milliseconds: the end is fixed on the monotonic clock when the call begins, so a
// signal that interrupts the sleep neither shortens nor lengthens it.
void Sleep(unsigned milliseconds);
// Lets the calling thread's timed waits end as close to their deadline as the system can, instead of
// letting the kernel defer them by up to its default timer slack (50 us) to batch wake-ups. For threads
// whose short pauses are on the line's critical path (the receive and download threads); it never
// makes a wait shorter. Failure (an old kernel) leaves the default slack, which is harmless.
void UseFineTimerSlack();

} // namespace ostrel
