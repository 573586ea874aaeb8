// The results log as a store: records appended to a .csv or .jsonl file exactly as the station always
// wrote them, and the run records in a JSON Lines file beside it (line.csv -> line.runs.jsonl). A file
// keeps no counters and no hash chain.
#pragma once

#include "station/results_store.h"

#include <mutex>
#include <set>

namespace ostrel {

class FileStore : public ResultsStore {
  public:
    explicit FileStore(StoreAddress address);
    std::string Shown() const override { return address_.shown; }
    Status Open() override;
    Status Write(RecordRow row) override;
    Status WriteRun(const RunInfo& run) override;
    Result<std::vector<RecordRow>> Read(const RecordFilter& filter) override;
    Result<std::vector<RunInfo>> Runs() override;

  private:
    Result<std::vector<RecordRow>> ReadAll();
    ResultsFormat Format() const;

    StoreAddress address_;
    std::string runsPath_;
    std::mutex mutex_;
    bool keysLoaded_ = false;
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
