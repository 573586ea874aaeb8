#include "station/station_store.h"

#include "base/left_running.h"
#include "station/station_texts.h"
#include "station/tag_counter.h"

#include <cerrno>

namespace ostrel {

StationStore::~StationStore() {
    if (sink && sink->Close()) {
        // Its writer is still inside a store call that never returned: the store stays for it.
        LeaveRunning(std::move(store));
    }
}

Result<StationStore> OpenStationStore(const std::string& results, const std::string& spoolPath, bool check,
                                      const StoreNote& out, const StoreNote& err, StoreBounds bounds) {
    StationStore opened;
    if (results.empty()) {
        opened.sink = std::make_unique<RecordSink>(nullptr, spoolPath);
        return opened;
    }
    auto address = ParseStoreAddress(results);
    if (!address) {
        return address.error();
    }
    auto store = MakeStore(*address);
    if (!store) {
        return store.error();
    }
    opened.store = std::move(*store);
    opened.sink = std::make_unique<RecordSink>(opened.store.get(), spoolPath, bounds);
    const Status usable = opened.store->Open();
    opened.reachable = usable.ok();
    // Only a server out of reach is an outage the spool bridges; one that refuses this station would
    // refuse every record of the run.
    const bool outage =
        !usable && address->kind == StoreAddress::Kind::Postgres && IsStoreOutage(usable.error());
    if (!usable && (check || !outage)) {
        const bool file =
            address->kind == StoreAddress::Kind::Csv || address->kind == StoreAddress::Kind::JsonLines;
        return Error{usable.error().code, file ? "results log " + address->path + ": " + usable.error().text
                                               : "results store " + usable.error().text};
    }
    if (!usable) {
        err("ostrel: " + usable.error().text);
        err("ostrel: records go to the spool " + spoolPath +
            " until the store is back ('ostrel results push' sends them)");
        return opened;
    }
    if (!check) {
        // On the writer with its bound: a server that stops answering during the push holds the station
        // for one bound, and the records of this run then go to the spool behind the ones waiting there.
        const auto pushed = opened.sink->PushBounded();
        if (!pushed) {
            err("ostrel: the spool " + spoolPath + " could not be pushed: " + pushed.error().text);
            return opened;
        }
        for (const auto& line : pushed->rejected) {
            err("ostrel: " + line);
        }
        if (pushed->records + pushed->runs > 0) {
            out("Pushed " + std::to_string(pushed->records) + " spooled records into " +
                opened.store->Shown());
        }
    }
    return opened;
}

Status TieCounters(PreparedRecipe& recipe, StationStore& store, std::optional<uint64_t> counterStart,
                   const RunSettings& run) {
    for (auto& step : recipe.steps) {
        if (!step.tagCounter) {
            continue;
        }
        if (store.store && store.store->KeepsCounters()) {
            step.tagCounter = std::make_shared<StoreTagCounter>(
                *store.sink, step.step.data, counterStart.value_or(kFirstTagCount), run.runId);
        } else if (counterStart) {
            step.tagCounter = std::make_shared<RunTagCounter>(*counterStart);
        } else {
            return Error{0, recipe.path + ":" + std::to_string(step.step.line) + ": [program-tag] data " +
                                step.step.data +
                                ": {counter} needs a results store that keeps numbers unique across runs and "
                                "stations (--results line.sqlite or postgresql://...); with a file or none, "
                                "give the first number with --counter-start N"};
        }
    }
    return {};
}

void WriteRunRecord(StationStore& store, const RunSettings& run, const PreparedRecipe& recipe,
                    const std::vector<std::string>& ports, const std::string& ended, uint64_t passed,
                    uint64_t failed, const StoreNote& err) {
    if (!store.store) {
        return;
    }
    RunInfo& info = store.run;
    if (info.runId.empty()) {
        info.runId = run.runId;
        info.station = run.station;
        info.host = run.host;
        info.operatorName = run.operatorName;
        info.lot = run.lot;
        info.recipeSha256 = recipe.sha256;
        info.toolVersion = run.toolVersion;
        info.start = UtcTimestamp();
    }
    info.ports.clear();
    for (const auto& port : ports) {
        info.ports += (info.ports.empty() ? "" : ",") + port;
    }
    info.ended = ended;
    info.end = ended == "running" ? std::string() : UtcTimestamp();
    info.passed = passed;
    info.failed = failed;
    const auto kept = store.sink->CommitRun(info);
    if (!kept) {
        err("ostrel: the run record was lost: " + kept.error().text);
    }
}

} // namespace ostrel
