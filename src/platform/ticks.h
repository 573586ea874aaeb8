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
void Sleep(unsigned milliseconds);

} // namespace ostrel
