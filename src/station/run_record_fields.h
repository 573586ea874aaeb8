// The fields a station record takes from its run rather than from the reader's steps: where and by whom
// it ran, which reader on which port, and which recipe.
#pragma once

#include "station/recipe_check.h"
#include "station/results_record.h"
#include "station/station_run.h"

namespace ostrel {

// Sets record's run fields (host, port, by-id name, serial number, position when known, run id,
// operator, lot, station, tool version, recipe path and hash) from the recipe, the reader and the run's
// settings; leaves every other field as it is.
void FillRunFields(StationRecord& record, const PreparedRecipe& recipe, const ReaderPort& reader,
                   const RunSettings& settings);

} // namespace ostrel
