// The failed runs in a row at each position of a station, kept across runs, so that a socket whose
// fixture is broken (a bent pin, a cracked cable) stops failing reader after reader: a position whose
// count reaches the recipe's max-failures is locked, and its readers are sent nothing, until the count
// is cleared (`ostrel station --clear-failures PORT`). A pass ends the streak. The counts live in a small
// log beside the profile that only grows by whole lines appended under a lock (a failure, a pass that
// ends a streak, a clear), so two stations on one machine never lose each other's counts and a crash
// never leaves half a count behind.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace ostrel {

// A failure log is a few lines a day; anything larger is the wrong file.
inline constexpr size_t kMaxFailureLogBytes = 64 * 1024 * 1024;

// Where the counts are kept unless told otherwise: station-failures.log beside the spool.
std::string DefaultFailureLogPath();

// The key a reader's count is kept under: its position ("#7") when the positions file gives it one,
// since the position is the socket whatever port name the system gave; else the port's name.
std::string FailureKey(const std::string& port, int position);

// The failed runs in a row at key for station, from the log's text (lines "TIME<TAB>STATION<TAB>KEY<TAB>
// EVENT", EVENT fail, pass or clear; a line of any other shape, such as one cut short, is passed over).
unsigned FailuresInARow(std::string_view logText, std::string_view station, std::string_view key);

class FailureLog {
  public:
    // The counts of station (its name, as the records carry it) in the log at path.
    FailureLog(std::string path, std::string station)
        : path_(std::move(path)), station_(std::move(station)) {}
    const std::string& Path() const { return path_; }
    // Whether the log can be read and added to; creates it (and its folder) when missing. Fails with the
    // system's error.
    Status Check() const;
    // The failed runs in a row at key now (0 when the log is missing).
    Result<unsigned> Count(const std::string& key) const;
    // Notes how a run at key ended: a failure adds one, a pass ends a streak (written only when there is
    // one).
    Status Note(const std::string& key, bool passed) const;
    // Ends the streak at key; returns the count it had (nothing is written when it had none).
    Result<unsigned> Clear(const std::string& key) const;

  private:
    Status Append(const std::string& key, std::string_view event) const;

    std::string path_;
    std::string station_;
};

} // namespace ostrel
