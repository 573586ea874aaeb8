// One `station` run from what the user asked to its exit status: the recipe, the positions file and the
// results log checked before any reader is touched, the ports chosen (named, all, the failed ones of a
// results log, or each reader as it is plugged in), the engine run and stopped, and the closing lines.
// Shows and prints nothing itself: every line and every redraw goes through the front end it is given,
// so that a terminal, a window or a test shows the same station.
#pragma once

#include "serial/traffic_format.h"
#include "station/station_engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// What the user asked of the station.
struct StationRequest {
    std::string recipe;
    std::vector<std::string> ports;
    bool all = false;
    bool watch = false;
    std::string results; // a results store (a file, SQLite or PostgreSQL); empty: none
    std::string spool;   // where records wait while the store cannot be reached; empty: the default
    std::optional<uint64_t> counterStart; // the first {counter} number where no store keeps them
    unsigned jobs = 0;
    std::string operatorName; // override the recipe's [station] operator and lot
    std::string lot;
    std::string station;     // the station's name; empty: the host name
    std::string retryFailed; // a results log: run the ports whose latest record there failed
    std::string positions;   // a positions file: port to position number
    // Ports (or positions, "#7") whose failed runs in a row are cleared, unlocking them; nothing runs.
    std::vector<std::string> clearFailures;
    std::string failureLog; // where the failure counts are kept; empty: the default (DefaultFailureLogPath)
    bool check = false;     // check the recipe and the results log, touch no reader
    uint32_t baud = 0;      // the line rate given on the command line (0: the recipe's or the default)
    std::string logFolder;  // a folder for one traffic log per reader and run; empty: none
    bool printTraffic = false;
    std::string toolVersion;
    StoreBounds bounds; // how long each call to the results store may take
    // The command as the user would type it again to finish the job ("ostrel station RECIPE"), for the
    // closing advice after a stop.
    std::string commandName = "ostrel station";
};

// How the station shows itself; called from the station's own thread (Traffic from the readers').
class StationFrontEnd {
  public:
    virtual ~StationFrontEnd() = default;
    // A result line for standard output, and a note or an error for standard error (no line end).
    virtual void Out(std::string_view line) = 0;
    virtual void Err(std::string_view line) = 0;
    // A line of prose for standard output (the closing list of failures) that a terminal narrower than
    // it may show wrapped at its blanks; a command to copy goes through Out instead.
    virtual void Prose(std::string_view line) { Out(line); }
    // The readers as they stand now (the live display); stepCount is the recipe's number of steps.
    virtual void Show(const std::vector<ReaderView>& views, size_t stepCount) = 0;
    // One traffic line of a reader (-v); from the readers' threads.
    virtual void Traffic(const std::string& port, TrafficDirection direction, std::string_view text) = 0;
    // How many stop requests (Ctrl-C, SIGTERM) came since the station started.
    virtual unsigned StopRequests() const = 0;
};

enum class StationExit { Ok = 0, Failed = 1, Usage = 2 };

struct StationEnd {
    StationExit exit = StationExit::Ok;
    // A second stop request ended the run without waiting for the readers' threads: the caller ends the
    // program at once (the records were written).
    bool abandoned = false;
};

StationEnd RunStationSession(const StationRequest& request, StationFrontEnd& frontEnd);

} // namespace ostrel
