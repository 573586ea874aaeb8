// "Retry the failed ones": the ports whose latest record in a results log failed, read back from the log
// the station wrote (CSV or JSON Lines). A port's latest record is the last one in the file, as records
// are appended as runs end.
#pragma once

#include "base/result.h"
#include "station/results_record.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A port whose latest record failed, with what that record says of the reader it found there.
struct FailedReader {
    std::string port;
    std::string byId;   // its stable by-id name; empty when the record has none
    std::string serial; // its serial number; empty when the record has none
};

// The readers whose port's last record in text failed, in the order the ports first appear; as
// FailedPorts reads it.
Result<std::vector<FailedReader>> FailedReaders(std::string_view text, ResultsFormat format);

// Why a port that a failed record names must not be run again now: it leads to another device than the
// record's (another by-id name or serial number, or one where the record had none); nothing when it
// may be. now is the port as it is described now.
std::optional<std::string> OtherDevice(const FailedReader& old, const std::string& nowById,
                                       const std::string& nowSerial);

// The ports whose last record in text failed, in the order they first appear. CSV: the header names the
// columns (port and result must be among them; cells as RFC 4180 quotes them); JSON Lines: each line one
// object with "port" and "result" strings (blank lines skipped). Fails (code 0) with the line number of
// a line that cannot be read.
Result<std::vector<std::string>> FailedPorts(std::string_view text, ResultsFormat format);

} // namespace ostrel
