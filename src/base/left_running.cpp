#include "base/left_running.h"

#include <mutex>
#include <vector>

namespace ostrel {

void KeepUntilExit(std::shared_ptr<void> object) {
    static std::mutex mutex;
    // Allocated once and never destroyed: destroying what it holds at the program's end is what must not
    // happen.
    static auto* const kept = new std::vector<std::shared_ptr<void>>;
    std::lock_guard lock(mutex);
    kept->push_back(std::move(object));
}

} // namespace ostrel
