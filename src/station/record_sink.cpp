/*
 * Routes each record or run record to the results store through a StoreWriter thread, and when
 * that store call fails appends the record's JSON line to the local spool instead; Keep holds this
 * fallback for Commit and CommitRun. Without a store no writer is made: commits and pushes return
 * empty results, DrawCounter fails, and the stop calls do nothing.
 */
#include "station/record_sink.h"

#include "platform/app_profile.h"
#include "station/file_store.h"

#include <cstdlib>
#include <filesystem>

namespace ostrel {

std::string DefaultSpoolPath() {
#ifdef _WIN32
    // The profile is a registry key there: the spool goes into the user's application data folder.
    const char* appData = std::getenv("APPDATA");
    // Without APPDATA the spool goes to the working directory, as "./station-spool.jsonl".
    const std::filesystem::path folder = appData != nullptr ? std::filesystem::path(appData) / "Helvor" : ".";
    return (folder / "station-spool.jsonl").string();
#else
    return (std::filesystem::path(AppProfile::DefaultPath()).parent_path() / "station-spool.jsonl").string();
#endif
}

// An error means neither store nor spool took the record, so it is lost; a Kept that is not
// spooled means the store took it, leaving the note empty.
RecordKept KeepRecord(RecordSink& sink, const StationRecord& record) {
    const auto kept = sink.Commit(RowFromRecord(record));
    if (!kept) {
        return {kept.error().text, false, true};
    }
    if (!kept->spooled) {
        return {};
    }
    return {"kept in the spool " + sink.SpoolPath() + " (" + kept->why + ")", true, false};
}

RecordSink::RecordSink(ResultsStore* store, std::string spoolPath, StoreBounds bounds)
    : store_(store), spoolPath_(std::move(spoolPath)) {
    if (store_ != nullptr) {
        writer_ = std::make_unique<StoreWriter>(bounds);
    }
}

Result<Kept> RecordSink::Keep(std::function<Status()> write, const std::string& line) {
    if (store_ == nullptr) {
        return Kept{};
    }
    const Status stored = writer_->Call(std::move(write));
    if (stored) {
        return Kept{};
    }
    // The spool append runs only after the store call failed; when it fails too, the error keeps
    // the spool's code but carries both texts.
    if (const Status spooled = AppendToSpool(spoolPath_, line); !spooled) {
        return Error{spooled.error().code, stored.error().text + "; the spool " + spoolPath_ +
                                               " failed too: " + spooled.error().text};
    }
    return Kept{true, stored.error().text};
}

Result<Kept> RecordSink::Commit(const RecordRow& row) {
    ResultsStore* store = store_;
    // row is copied into the lambda and its spool line rendered before the store call, whatever
    // the store then does.
    return Keep([store, row] { return store->Write(row); }, RowJsonLine(row));
}

Result<Kept> RecordSink::CommitRun(const RunInfo& run) {
    ResultsStore* store = store_;
    return Keep([store, run] { return store->WriteRun(run); }, RunJsonLine(run));
}

Result<Pushed> RecordSink::Push() {
    if (store_ == nullptr) {
        return Pushed{};
    }
    return PushSpool(*store_, spoolPath_);
}

Result<Pushed> RecordSink::PushBounded() {
    if (store_ == nullptr) {
        return Pushed{};
    }
    // Owned by the job: a push given up on may still end later, on the writer's thread.
    auto outcome = std::make_shared<Result<Pushed>>(Pushed{});
    ResultsStore* store = store_;
    const std::string path = spoolPath_;
    const Status ran = writer_->Call([store, path, outcome] {
        *outcome = PushSpool(*store, path);
        return outcome->ok() ? Status{} : Status{outcome->error()};
    });
    // A failed push also comes back through ran, since the job turns outcome's error into its
    // Status; outcome is read below only after a successful call.
    if (!ran) {
        return ran.error();
    }
    return *outcome;
}

Result<uint64_t> RecordSink::DrawCounter(const std::string& pattern, uint64_t first, const std::string& runId,
                                         const std::string& port) {
    if (store_ == nullptr) {
        return Error{0, "no results store keeps the counter"};
    }
    auto value = std::make_shared<uint64_t>(0);
    ResultsStore* store = store_;
    const Status drawn = writer_->Call([store, pattern, first, runId, port, value]() -> Status {
        const auto next = store->DrawCounter(pattern, first, runId, port);
        if (!next) {
            return next.error();
        }
        *value = *next;
        return {};
    });
    if (!drawn) {
        return drawn.error();
    }
    return *value;
}

void RecordSink::Hurry() {
    if (writer_) {
        writer_->Hurry();
    }
}

// Without a writer no store call can be left running, so Close reports false.
bool RecordSink::Close(int graceMs) {
    return writer_ && writer_->Close(graceMs);
}

void RecordSink::Stopping() {
    if (writer_) {
        writer_->Stopping();
    }
}

bool RecordSink::Stalled() const {
    return writer_ && writer_->Stalled();
}

} // namespace ostrel
