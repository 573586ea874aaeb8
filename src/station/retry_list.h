// "Retry the failed ones": the ports whose latest record in a results log failed, read back from the log
// the station wrote (CSV or JSON Lines). A port's latest record is the last one in the file, as records
// are appended as runs end.
#pragma once

#include "base/result.h"
#include "station/results_record.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The ports whose last record in text failed, in the order they first appear. CSV: the header names the
// columns (port and result must be among them; cells as RFC 4180 quotes them); JSON Lines: each line one
// object with "port" and "result" strings (blank lines skipped). Fails (code 0) with the line number of
// a line that cannot be read.
Result<std::vector<std::string>> FailedPorts(std::string_view text, ResultsFormat format);

} // namespace ostrel
