// Steps of a reader's run that stand on their own once the run has its link open: the tag read back
// word by word and compared with what was written, and the reader's database listed and saved to a file
// of its own. Each returns how it ended for the run's record; neither shows or prints anything.
#pragma once

#include "base/result.h"
#include "panel/panel_state.h"
#include "station/recipe_check.h"
#include "station/run_traffic.h"
#include "station/station_run.h"
#include "station/stop_request.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

class SerialLink;
class StationHost;
class ListingConsole;

// What a run's step talks through: the run's own link, host and console, its traffic (null: none) and
// its stop request.
struct StepTools {
    SerialLink& link;
    StationHost& host;
    ListingConsole& console;
    RunTraffic* traffic;
    StopRequest& stop;
};

// How a step ended: passed (with a note for the record), or its reason and the reader's failing reply.
struct StepEnd {
    bool passed = true;
    std::string reason;
    std::string failedReply;
    std::string note;
};

// Whether a reader found in its bootloader may go on with the step of kind at index current: a flash
// step finishes it, and an identify step before a flash step lets the recipe get there (VER before stays
// empty).
bool BootloaderMayGoOn(const PreparedRecipe& recipe, size_t current, StepKind kind);
// The rate a bootloader is looked for at: the first flash step's download rate (the rate the update that
// left it there spoke), else the default.
uint32_t BootloaderProbeRate(const PreparedRecipe& recipe);

// A failure as a record's reason: its fixed text, then ": " and its cause (the reader's reply, the
// system's reason, where an update stopped) when it has one.
std::string ReasonOf(const Error& error);

// Reads back the words the tag was just given (panel's data and tag type) and compares them with what
// was written; the tag's UID goes into the note. Fails at the first word that differs, with the
// reader's line.
StepEnd VerifyTag(const StepTools& tools, const PanelState& panel);

// What a check-version step found missing from reply, VER's answer ("1.5 and IMAGE 1A2B3C4D"): the
// step's text, the CRC it names or (crcOfFlashedImage) flashedCrc, the image this run wrote; empty when
// nothing is.
std::string VersionExpected(const RecipeStep& step, const std::string& reply,
                            std::optional<uint32_t> flashedCrc);

// An export's end: the file written and its number of records when it passed.
struct ExportEnd : StepEnd {
    std::string file;
    size_t records = 0;
};
// Lists the reader's database and saves it to a new file in step's folder named for reader and time.
ExportEnd ExportDatabase(const StepTools& tools, const PreparedStep& step, const ReaderPort& reader,
                         const std::string& time);

} // namespace ostrel
