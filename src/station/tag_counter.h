// Where the numbers of a tag template's {counter} come from: counted in the run (a results file cannot
// keep a number unique beyond one run, so only from a start the operator gives), or drawn from the
// results store, which hands every number out once across every run and station of the line. A number
// drawn for a reader that then fails stays spent: it is never handed out again.
#pragma once

#include "base/result.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ostrel {

class ResultsStore;
class RecordSink;

class TagCounter {
  public:
    virtual ~TagCounter() = default;
    // The next number, for the reader on port.
    virtual Result<uint64_t> Draw(const std::string& port) = 0;
};

// Counts from first within one run.
class RunTagCounter : public TagCounter {
  public:
    explicit RunTagCounter(uint64_t first) : next_(first) {}
    Result<uint64_t> Draw(const std::string&) override { return next_.fetch_add(1); }

  private:
    std::atomic<uint64_t> next_;
};

// Draws from the store's counter named pattern (the template text) through sink, within its bound; a
// counter never drawn starts at first.
class StoreTagCounter : public TagCounter {
  public:
    StoreTagCounter(RecordSink& sink, std::string pattern, uint64_t first, std::string runId)
        : sink_(sink), pattern_(std::move(pattern)), first_(first), runId_(std::move(runId)) {}
    Result<uint64_t> Draw(const std::string& port) override;

  private:
    RecordSink& sink_;
    std::string pattern_;
    uint64_t first_;
    std::string runId_;
};

} // namespace ostrel
