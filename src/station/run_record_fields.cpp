/*
 * Copies the fields a station record takes from its run, reader and recipe, and builds the record
 * for a reader the run never touched, which is stamped as stopped at a single moment.
 */
#include "station/run_record_fields.h"

#include "base/messages.h"
#include "station/failure_cause.h"
#include "station/station_texts.h"

namespace ostrel {

void FillRunFields(StationRecord& record, const PreparedRecipe& recipe, const ReaderPort& reader,
                   const RunSettings& settings) {
    record.host = settings.host;
    record.port = reader.port;
    record.byId = reader.byId;
    record.serial = reader.serial;
    // A position of 0 means the position is unknown, so the record's position stays unset.
    if (reader.position != 0) {
        record.position = static_cast<uint64_t>(reader.position);
    }
    record.runId = settings.runId;
    record.operatorName = settings.operatorName;
    record.lot = settings.lot;
    record.station = settings.station;
    record.toolVersion = settings.toolVersion;
    record.recipe = recipe.fullPath;
    record.recipeSha256 = recipe.sha256;
}

// The record gets the run fields, with end equal to time so its duration is zero. Its reason is
// the cancelled message, its cause is stopped, and the reader is marked untouched.
StationRecord UntouchedRecord(const PreparedRecipe& recipe, const ReaderPort& reader,
                              const RunSettings& settings) {
    StationRecord record;
    FillRunFields(record, recipe, reader, settings);
    record.time = UtcTimestamp();
    record.end = record.time;
    record.reason = kMsgStationCancelled;
    record.cause = kCauseStopped;
    record.readerLeft = ReaderState::Untouched;
    return record;
}

} // namespace ostrel
