// What a station reads before it runs: the positions file, the results log that --retry-failed takes its
// readers from, the position a "#7" names, and the id that ties one run's records together. File errors
// name the file, and a parse error its line ("PATH:N: what").
#pragma once

#include "base/result.h"
#include "station/positions.h"
#include "station/retry_list.h"

#include <string>
#include <vector>

namespace ostrel {

// The id every record of this station run carries: the start time and a random part, so that two
// stations started in the same second still differ ("20261213T070203Z-3f9a1c").
std::string NewRunId();
// The positions file at path.
Result<std::vector<PortPosition>> ReadPositions(const std::string& path);
// The readers whose port's latest record in the results log at path failed.
Result<std::vector<FailedReader>> ReadFailedReaders(const std::string& path);
// "#07" names position 7 as "#7" does; any other text after '#' is taken as written.
std::string PositionKey(const std::string& name);

} // namespace ostrel
