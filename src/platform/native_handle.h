// The handle of an operating-system object as the platform layer's classes keep it: a file descriptor
// on Linux, a HANDLE (or HKEY) on Windows, both held as intptr_t so that the layer's headers read the
// same for both backends. -1 is the closed value on both (INVALID_HANDLE_VALUE is -1 as well).
#pragma once

#include <cstdint>

namespace ostrel {

using NativeHandle = intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

} // namespace ostrel
