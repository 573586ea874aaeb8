// The results log as a store: records appended to a .csv or .jsonl file exactly as the station always
// wrote them, and the run records in a JSON Lines file beside it (line.csv -> line.runs.jsonl). A file
// keeps no counters and no hash chain. A write holds the file's lock from the check for the record
// (already there?) to its append, so two writers at once (two pushes, a push and a station) keep each
// record once.
#pragma once

#include "station/results_store.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace ostrel {

class FileStore : public ResultsStore {
  public:
    explicit FileStore(StoreAddress address);
    std::string Shown() const override { return address_.shown; }
    using ResultsStore::Open;
    Status Open(StoreMode mode) override;
    Status Write(RecordRow row) override;
    Status WriteRun(const RunInfo& run) override;
    Result<std::vector<RecordRow>> Read(const RecordFilter& filter) override;
    Result<std::vector<RunInfo>> Runs() override;

  private:
    Result<std::vector<RecordRow>> ReadAll();
    Result<std::vector<RecordRow>> ReadAll(const std::string& text);
    ResultsFormat Format() const;

    StoreAddress address_;
    std::string runsPath_;
    std::mutex mutex_;
    StoreMode mode_ = StoreMode::Write;
    bool keysLoaded_ = false;
    uint64_t keysAtSize_ = 0;    // the file's size when keys_ was read (another writer moves it)
    bool endsInLine_ = true;     // the file's last byte (when keys_ was read) ends a line
    std::set<std::string> keys_; // run_id + port + start of every record in the file
};

// The run records' file beside a results file: its name with the extension replaced by ".runs.jsonl".
std::string RunsFileFor(const std::string& resultsPath);

// The run record as one JSON line (LF-ended), and back.
std::string RunJsonLine(const RunInfo& run);
Result<RunInfo> RunFromJsonLine(std::string_view line);

// Whether row passes filter (the stores that cannot ask an engine to filter use it).
bool RowMatches(const RecordRow& row, const RecordFilter& filter);

} // namespace ostrel
