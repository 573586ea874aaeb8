// One reader's run of the recipe: its port opened, every step run by the same code the single commands
// use (the update session for flash, the reader operations for setup, tag and database), and the
// record of what happened. Runs on the calling thread, shows and prints nothing, and every wait in it is
// bounded, so a reader that hangs or vanishes ends its own run with a reason and nobody else's.
#pragma once

#include "serial/port_address.h"
#include "station/recipe_check.h"
#include "station/results_record.h"
#include "station/run_traffic.h"
#include "station/station_clock.h"
#include "station/station_texts.h"
#include "station/stop_request.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

// Waits of a run that belong to the station itself (the operations keep their own).
inline constexpr int kStationVersionWaitMs = 1500; // for the reply to VER: the setup's own command wait
inline constexpr unsigned kAfterFlashMs = 1000;    // the new firmware starts before it listens
inline constexpr int kListingQuietMs = 1000;       // no line for this long ends a database listing
inline constexpr int kListingDeadlineMs = 300000;  // 3000 records at 9600 baud take about 3 minutes

// Which reader a run is for.
struct ReaderPort {
    std::string port;   // as records keep it: as listed (ttyUSB4), an absolute device path, a network port
    std::string byId;   // the /dev/serial/by-id name, if any
    std::string serial; // the serial number, if known
    int position = 0;   // its position number from the positions file; 0: none
    // The port as parsed where it was named (DescribePort); without one, port names a local device as
    // the system lists it.
    std::optional<PortAddress> address{};

    PortAddress Address() const { return address ? *address : LocalPortAddress(port); }
};

// What a run tells its watcher, on the run's thread. Each may be empty.
struct RunReports {
    std::function<void(size_t index, StepKind step)> stepStarted;
    std::function<void(int percent)> progress;           // of the flash step
    std::function<void(const std::string& text)> status; // the update's status line
    RunTraffic* traffic = nullptr; // the reader's traffic is written here (null: nowhere)
};

// What every record of one station run carries besides the reader's own results.
struct RunSettings {
    uint32_t applicationBaud = 19200; // the reader application's line rate
    std::string host;                 // the station's host name, for the record
    std::string runId;                // ties one run's records together
    std::string operatorName;
    std::string lot;
    std::string station;     // the station's name (the host name unless given)
    std::string toolVersion; // the program's version
};

// The record of a reader the run never touched (stopped before its turn): the reader, the run's
// fields, start and end now, "cancelled".
StationRecord UntouchedRecord(const PreparedRecipe& recipe, const ReaderPort& reader,
                              const RunSettings& settings);

// Runs every step of recipe on reader, in order, until one fails or stop is requested. Before a step
// that needs the reader's application, a reader not yet seen answering is asked VER; one that does not
// answer is probed for its bootloader (ProbeBootloader): a reader waiting there is finished by a flash
// step (target from-ver: the processor the bootloader names) and fails any other step with "in
// bootloader: run a recipe with [flash]"; a device that answers neither is "not a reader" and is sent
// nothing more. The record holds the start and end time (UTC), the steps reached with their outcome and
// duration, VER before (from an identify step, else the update's hand-over or a first VER) and after
// (from the last check-version step, else a VER at the end, asked only of a reader whose application
// answers), the image with its CRC and SHA-256, the settings, tag data and export written, the state the
// reader is left in, and the reason of a failure: the operation's own message ("Failed to send at
// ttyVR3", "Programming Failed"), the station's (VER missing or not as expected), or "cancelled", with
// the reader's failing reply apart. The run's own pauses go by clock. Never throws.
StationRecord RunRecipe(const PreparedRecipe& recipe, const ReaderPort& reader, const RunSettings& settings,
                        const RunReports& reports, StopRequest& stop,
                        StationClock& clock = SystemStationClock());

} // namespace ostrel
