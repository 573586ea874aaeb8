#include "platform/broken_pipe.h"

namespace ostrel {

// A write into a closed pipe fails with an error on Windows; there is no signal to ignore.
bool IgnoreBrokenPipe() {
    return true;
}

void RestoreBrokenPipe() {}

} // namespace ostrel
