// Writing the program's standard output and error so that a stop is never held up by them: a pipe whose
// reader stopped reading (`ostrel monitor | sleep 100`) would otherwise block a write, and with it the
// thread that must end the command, for as long as that reader likes.
#pragma once

#include "base/result.h"
#include "platform/wake_signal.h"

#include <cstddef>

namespace ostrel {

// The standard streams by their numbers.
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Writes size bytes to stream (kStandardOutput or kStandardError), waiting while its reader is slow, but
// once stop is set a stream that takes nothing more is given up: the write fails with ECANCELED. Fails
// with the system's error when a write fails (EPIPE for a closed pipe, EBADF for a closed stream).
// Callers flush what stdio holds for the stream first.
Status WriteStandardStream(int stream, const char* data, size_t size, const WakeSignal& stop);
// Whether stream could be written now, without writing a byte: fails with EBADF for a stream that was
// closed when the program started, EPIPE for a pipe whose reader has gone. For a command that may end
// without having written anything and must still say that its output had nowhere to go.
Status CheckStandardStreamWritable(int stream);

} // namespace ostrel
