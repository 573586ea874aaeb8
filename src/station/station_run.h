// One reader's run of the recipe: its port opened, every step run by the same code the single commands
// use (the update session for flash, the reader operations for setup, tag and database), and the
// record of what happened. Runs on the calling thread, shows and prints nothing, and every wait in it is
// bounded, so a reader that hangs or vanishes ends its own run with a reason and nobody else's.
#pragma once

#include "station/recipe_check.h"
#include "station/results_record.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

namespace ostrel {

// Waits of a run that belong to the station itself (the operations keep their own).
inline constexpr int kStationVersionWaitMs = 1500; // for the reply to VER: the setup's own command wait
inline constexpr unsigned kAfterFlashMs = 1000;    // the new firmware starts before it listens
inline constexpr int kListingQuietMs = 1000;       // no line for this long ends a database listing
inline constexpr int kListingDeadlineMs = 300000;  // 3000 records at 9600 baud take about 3 minutes
inline constexpr int kStationPollMs = 20;          // how often a wait looks at the stop request

// Which reader a run is for.
struct ReaderPort {
    std::string port;   // as listed (ttyUSB4, a virtual port's name) or an absolute device path
    std::string byId;   // the /dev/serial/by-id name, if any
    std::string serial; // the serial number, if known
};

// What a run tells its watcher, on the run's thread. Each may be empty.
struct RunReports {
    std::function<void(size_t index, StepKind step)> stepStarted;
    std::function<void(int percent)> progress;           // of the flash step
    std::function<void(const std::string& text)> status; // the update's status line
};

struct RunSettings {
    uint32_t applicationBaud = 19200; // the reader application's line rate
    std::string host;                 // the station's host name, for the record
};

// Runs every step of recipe on reader, in order, until one fails or stop is requested. The record holds
// the start time (UTC), the steps reached with their outcome and duration, VER before (from an identify
// step, else the update's hand-over or a first VER) and after (from the last check-version step, else a
// VER at the end), the image and CRC written, and the reason of a failure: the operation's own message
// ("Failed to send at ttyVR3", "Programming Failed", "Failed to open ..."), the station's (VER missing or
// not as expected), or "cancelled". Never throws.
StationRecord RunRecipe(const PreparedRecipe& recipe, const ReaderPort& reader, const RunSettings& settings,
                        const RunReports& reports, std::stop_token stop);

// A message box's text as one line of the log and the display: each run of CR and LF inside becomes one
// blank, and line ends at the end are dropped ("Setup error\r\n", the tag's two-line report).
std::string OneLine(const std::string& text);
// Whether a VER reply shows the image CRC (its 8 hex digits, without regard to case).
bool VersionShowsCrc(const std::string& reply, uint32_t crc);
// The export file's name for a reader: its serial number (else its port name) with every character but
// letters, digits, '.', '-' and '_' replaced by '_', then "-" and the run's start time, ".xml". Never a
// path: a serial number from a device cannot point the file elsewhere.
std::string ExportFileName(const ReaderPort& reader, const std::string& startTime);

} // namespace ostrel
