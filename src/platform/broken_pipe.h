// Writing into a pipe whose reading end has gone: on a Unix the system ends the program at once
// (SIGPIPE) by default. A command that is working a reader must not die half-way for a closed pipe;
// while the broken pipe is ignored, such a write fails with EPIPE instead, and the command reports it
// once the reader is safe. Windows has no such signal: there a write to a closed pipe always fails.
#pragma once

namespace ostrel {

// From now on a write into a closed pipe fails (EPIPE) instead of ending the program. Returns false
// when the system refused (the default stays). Calling it while ignored changes nothing.
bool IgnoreBrokenPipe();
// Gives the broken pipe back to what handled it before IgnoreBrokenPipe (usually the default that
// ends the program). Nothing happens when it is not ignored.
void RestoreBrokenPipe();

} // namespace ostrel
