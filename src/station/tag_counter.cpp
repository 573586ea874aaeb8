/*
 * Passes each draw to the record sink with this counter's fixed arguments.
 */
#include "station/tag_counter.h"

#include "station/record_sink.h"

namespace ostrel {

Result<uint64_t> StoreTagCounter::Draw(const std::string& port) {
    return sink_.DrawCounter(pattern_, first_, runId_, port);
}

} // namespace ostrel
