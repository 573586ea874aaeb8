// What the station says about its readers, for every front end: the state a reader was left in, the
// closing list of failures, one view per port under --watch, and the command that finishes a job a stop
// cut short. Pure functions of the engine's views.
#pragma once

#include "station/station_engine.h"

#include <string>
#include <vector>

namespace ostrel {

// What a failed reader's line says about it beside the reason: "can be unplugged" only for a reader
// whose application runs; a reader left in its bootloader needs a recipe with [flash]; one never
// started was not touched; else unknown.
std::string LeftText(ReaderState left);
// The closing list of the failed readers with their whole reasons and states: a "Failed:" heading and
// a line each; empty when none failed.
std::vector<std::string> FailureLines(const std::vector<ReaderView>& views);
// Under --watch, one view per port in the order first seen: its latest run, with runs and failedRuns
// counting every run the port had, so that hours of plug-ins keep the display as long as the hub.
std::vector<ReaderView> LatestPerPort(const std::vector<ReaderView>& views);
// The number of distinct ports among views.
size_t PortCount(const std::vector<ReaderView>& views);
// The command that runs the recipe again on ports (those a stop left unfinished), with every option that
// decides where the records go and what they say (--results, --spool, --station, --lot, --operator);
// each argument quoted for a POSIX shell where it needs it.
struct StationRequest;
std::string FinishCommand(const StationRequest& request, const std::vector<std::string>& ports);
// The command that sends the records waiting in spoolPath into the request's store.
std::string PushCommand(const StationRequest& request, const std::string& spoolPath);
// The command that clears the failure counts of ports (their positions locked), with the positions file
// and the station's name when the run had them.
std::string ClearCommand(const StationRequest& request, const std::vector<std::string>& ports);

} // namespace ostrel
