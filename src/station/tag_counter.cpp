#include "station/tag_counter.h"

#include "station/results_store.h"

namespace ostrel {

Result<uint64_t> StoreTagCounter::Draw(const std::string& port) {
    return store_.DrawCounter(pattern_, first_, runId_, port);
}

} // namespace ostrel
