// What a program leaves running on purpose until it ends: a thread stuck in a call that never returns
// (a database server that stopped answering) and the objects that thread still uses. Joining or freeing
// them would hold the program's end on the stuck call, or free what the thread is using. They are kept
// here for the rest of the process: never freed, and still referenced, so that a leak checker counts
// them as in use rather than lost.
#pragma once

#include <memory>

namespace ostrel {

void KeepUntilExit(std::shared_ptr<void> object);

template <class T> void LeaveRunning(std::unique_ptr<T> object) {
    if (object) {
        KeepUntilExit(std::shared_ptr<T>(std::move(object)));
    }
}

} // namespace ostrel
