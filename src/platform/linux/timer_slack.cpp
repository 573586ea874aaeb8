// The calling thread's timer slack, which Linux lets a thread set for itself.
#include "platform/ticks.h"

#include <sys/prctl.h>

namespace ostrel {
namespace {

// The timer slack UseFineTimerSlack asks for: the kernel's minimum, one nanosecond.
constexpr unsigned long kFineTimerSlackNs = 1;

} // namespace

void UseFineTimerSlack() {
    ::prctl(PR_SET_TIMERSLACK, kFineTimerSlackNs, 0, 0, 0);
}

} // namespace ostrel
