// The three standard streams as the program starts with them. A program started with one of them closed
// (`ostrel send VER >&-`) would hand that number to the next file it opens, a log, a port or a socket,
// and what is meant for standard output would land there. The numbers are taken first, before anything
// is opened.
#pragma once

namespace ostrel {

// Opens each closed standard descriptor on the null device: standard input for reading (it reads as
// empty), standard output and error for reading only, so that a write to them fails (EBADF) as a write
// to a closed stream does, and the command can say that its output was lost. Call first in main().
// Nothing to do on Windows, whose C runtime gives closed streams no number another file could take.
void TakeClosedStandardDescriptors();

} // namespace ostrel
