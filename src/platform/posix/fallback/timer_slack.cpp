// A Unix that lets no thread choose its timer slack keeps the system's; waits end no earlier for it.
#include "platform/ticks.h"

namespace ostrel {

void UseFineTimerSlack() {}

} // namespace ostrel
