/*
 * Reads milliseconds from the steady clock and pauses the calling thread for a given number of
 * milliseconds.
 */
#include "platform/ticks.h"

#include <chrono>
#include <thread>

namespace ostrel {

uint64_t GetTickCount64() {
    using namespace std::chrono;
    // The steady clock's epoch is arbitrary, so only differences between two readings carry
    // meaning.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace ostrel
