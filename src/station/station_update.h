// A station run's firmware update on its reader's link: the update session started with the image
// value the recipe check read, its reports passed on to the run's watcher and traffic, and a wait for its
// end that a stop request cuts short (the update then ends after its current pass, or between the
// hand-over's steps). Blocks the calling
// thread for the whole update.
#pragma once

#include "serial/serial_link.h"
#include "station/station_run.h"
#include "station/stop_request.h"
#include "update/update_session.h"

#include <optional>
#include <string>

namespace ostrel {

struct StationUpdateEnd {
    UpdateEnd end;
    std::string lastStatus; // the worker's last status line
    int lastPercent = 0;    // the progress last reported
    HandoverResult handover;
};

// Runs request on link (whose receive thread the update borrows and gives back at the line settings it
// found) and returns how it ended. reports' progress and status are called as the worker reports;
// traffic (may be null) gets the hand-over's commands and the status lines as notes.
StationUpdateEnd RunStationUpdate(SerialLink& link, UpdateRequest request, const RunReports& reports,
                                  StopRequest& stop);

} // namespace ostrel
