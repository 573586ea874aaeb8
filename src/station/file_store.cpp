/*
 * Stores result records in one CSV or JSON Lines file and run records in a .runs.jsonl file beside
 * it. Write opens the file for appending and takes its lock. It rebuilds the set of record keys
 * (run_id, port, start) from the whole file whenever the file's size differs from the size it last
 * saw, and appends a row only when its key is new, so a record pushed twice is kept once. keys_,
 * keysAtSize_ and endsInLine_ carry that state between Write calls, and mutex_ guards them within
 * the process. Reads parse the whole file. Runs keeps the last line of each run id.
 */
#include "station/file_store.h"

#include "base/json_text.h"
#include "platform/append_file.h"
#include "platform/file_io.h"
#include "station/results_log.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>

namespace ostrel {
namespace {

// A results log may hold years of a line's records; it is still read whole (as --retry-failed does).
constexpr size_t kMaxLogBytes = size_t{4} << 30;

// The unit separator byte joins the three fields, so ("1","23") and ("12","3") give different keys
// as long as no value holds that byte.
std::string Key(const RecordRow& row) {
    return row.Get("run_id") + '\x1f' + row.Get("port") + '\x1f' + row.Get("start");
}

Result<std::string> ReadIfThere(const std::string& path) {
    std::error_code ec;
    // A store not yet written reads as empty text, so ReadAll yields no rows rather than an error.
    if (!std::filesystem::exists(path, ec)) {
        return std::string();
    }
    return ReadWholeFile(path, kMaxLogBytes);
}

// The lines of text; a last line without its end is taken too.
template <typename Each> void Lines(const std::string& text, Each each) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Empty lines are not handed on. Each view points into text and is valid only during the
        // call.
        if (end > pos) {
            each(std::string_view(text).substr(pos, end - pos));
        }
        pos = end + 1;
    }
}

} // namespace

std::string RunsFileFor(const std::string& resultsPath) {
    std::filesystem::path path(resultsPath);
    // Only the last extension is replaced: line.csv gives line.runs.jsonl, and a.b.csv gives
    // a.b.runs.jsonl.
    path.replace_extension(".runs.jsonl");
    return path.string();
}

std::string RunJsonLine(const RunInfo& run) {
    return JsonObject()
               .String("kind", "run")
               .String("run_id", run.runId)
               .String("station", run.station)
               .String("host", run.host)
               .String("operator", run.operatorName)
               .String("lot", run.lot)
               .String("recipe_sha256", run.recipeSha256)
               .String("tool_version", run.toolVersion)
               .String("start", run.start)
               .String("end", run.end)
               .String("ended", run.ended)
               .String("ports", run.ports)
               .Number("passed", run.passed)
               .Number("failed", run.failed)
               .Text() +
           "\n";
}

Result<RunInfo> RunFromJsonLine(std::string_view line) {
    auto parsed = JsonObjectValues(line);
    if (!parsed) {
        return parsed.error();
    }
    auto& values = *parsed;
    RunInfo run;
    run.runId = values["run_id"];
    run.station = values["station"];
    run.host = values["host"];
    run.operatorName = values["operator"];
    run.lot = values["lot"];
    run.recipeSha256 = values["recipe_sha256"];
    run.toolVersion = values["tool_version"];
    run.start = values["start"];
    run.end = values["end"];
    run.ended = values["ended"];
    run.ports = values["ports"];
    // An absent or empty passed or failed reads as 0. Any other text that is not a count fails the
    // whole line, and Runs then passes that line over.
    for (const auto& [name, count] : {std::pair{"passed", &run.passed}, std::pair{"failed", &run.failed}}) {
        const std::string& text = values[name];
        const auto number = ParseRecordNumber(text);
        if (!text.empty() && !number) {
            return Error{EINVAL, std::string("run record ") + run.runId + ": " + name + " holds \"" +
                                     text.substr(0, 40) + "\", which is no count"};
        }
        *count = number.value_or(0);
    }
    return run;
}

bool RowMatches(const RecordRow& row, const RecordFilter& filter) {
    const std::string& start = row.Get("start");
    // since is inclusive and until exclusive, and both are compared with start as text, byte by
    // byte; an empty bound does not filter.
    return (filter.lot.empty() || row.Get("lot") == filter.lot) &&
           (filter.station.empty() || row.Get("station") == filter.station) &&
           (filter.serial.empty() || row.Get("serial") == filter.serial) &&
           (filter.since.empty() || start >= filter.since) && (filter.until.empty() || start < filter.until);
}

FileStore::FileStore(StoreAddress address)
    : address_(std::move(address)), runsPath_(RunsFileFor(address_.path)) {}

ResultsFormat FileStore::Format() const {
    return address_.kind == StoreAddress::Kind::Csv ? ResultsFormat::Csv : ResultsFormat::JsonLines;
}

Status FileStore::Open(StoreMode mode) {
    mode_ = mode;
    if (mode == StoreMode::Write) {
        return CheckResultsLog(address_.path, Format());
    }
    // A reader changes nothing: not even a missing file is made.
    std::error_code ec;
    if (!std::filesystem::exists(address_.path, ec)) {
        return Error{ENOENT, address_.path + ": no such store (no such file)"};
    }
    if (!std::filesystem::is_regular_file(address_.path, ec)) {
        return Error{EINVAL, address_.path + ": no results file (not a regular file)"};
    }
    return {};
}

Status FileStore::Write(RecordRow row) {
    // mode_ starts as Write, so a store used without Open writes.
    if (mode_ == StoreMode::Read) {
        return Error{EROFS, address_.path + ": opened for reading"};
    }
    if (Status valid = CheckRecordRow(row); !valid) {
        return valid;
    }
    // The mutex orders this process's writers. The file lock below orders writers in other
    // processes.
    std::lock_guard lock(mutex_);
    const auto failed = [this](const Error& error) {
        return Error{error.code, address_.path + ": " + error.text};
    };
    auto file = AppendFile::Open(address_.path);
    if (!file) {
        return failed(file.error());
    }
    // Held until the record is in: another writer's records are seen before this one is checked.
    if (Status locked = file->Lock(); !locked) {
        return failed(locked.error());
    }
    auto size = file->Size();
    if (!size) {
        return failed(size.error());
    }
    // The cached keys are trusted only while the file size matches. If another writer has appended
    // 120 bytes since, the size differs and the whole file is read again.
    if (!keysLoaded_ || *size != keysAtSize_) {
        auto text = ReadIfThere(address_.path);
        if (!text) {
            return failed(text.error());
        }
        auto rows = ReadAll(*text);
        if (!rows) {
            return rows.error();
        }
        keys_.clear();
        for (const auto& existing : *rows) {
            keys_.insert(Key(existing));
        }
        keysLoaded_ = true;
        // keysAtSize_ comes from the text read under the lock, which is the size the duplicate
        // check was made against.
        keysAtSize_ = text->size();
        endsInLine_ = text->empty() || text->back() == '\n';
    }
    if (keys_.count(Key(row)) != 0) {
        return {}; // already in the log (a spool pushed again)
    }
    std::string text = Format() == ResultsFormat::Csv ? RowCsvLine(row) : RowJsonLine(row);
    // The CSV header goes in only when the file is empty. For JSON Lines, or a CSV that already
    // has content, a missing final line end is added first.
    if (keysAtSize_ == 0 && Format() == ResultsFormat::Csv) {
        text = ResultsCsvHeader() + text;
    } else if (!endsInLine_) {
        text = "\n" + text; // a last line cut short stays a line of its own
    }
    if (Status appended = file->Append(text); !appended) {
        (void)file->Truncate(keysAtSize_); // what went in of a record cut short; the append's failure is told
        return failed(appended.error());
    }
    if (Status synced = file->Sync(); !synced) {
        return failed(synced.error());
    }
    keys_.insert(Key(row));
    // The size moves on by the bytes this call wrote, so the next Write to a file nobody else
    // touched skips the reread.
    keysAtSize_ += text.size();
    endsInLine_ = true;
    return file->Close();
}

Status FileStore::WriteRun(const RunInfo& run) {
    if (mode_ == StoreMode::Read) {
        return Error{EROFS, runsPath_ + ": opened for reading"};
    }
    std::lock_guard lock(mutex_);
    // Run lines are not checked for duplicates; Runs resolves repeats by keeping the last line of
    // each run.
    if (const Status written = AppendRecordText(runsPath_, ResultsFormat::JsonLines, RunJsonLine(run));
        !written) {
        return Error{written.error().code, runsPath_ + ": " + written.error().text};
    }
    return {};
}

Result<std::vector<RecordRow>> FileStore::ReadAll() {
    auto text = ReadIfThere(address_.path);
    if (!text) {
        return Error{text.error().code, address_.path + ": " + text.error().text};
    }
    return ReadAll(*text);
}

Result<std::vector<RecordRow>> FileStore::ReadAll(const std::string& text) {
    if (Format() == ResultsFormat::Csv) {
        // An empty CSV has no header, so it yields no rows instead of being handed to RowsFromCsv.
        if (text.empty()) {
            return std::vector<RecordRow>{};
        }
        auto rows = RowsFromCsv(text);
        if (!rows) {
            // The CSV error gets code 0 and the path. JSON lines that fail to parse are skipped
            // rather than failing the read.
            return Error{0, address_.path + ": " + rows.error().text};
        }
        return rows;
    }
    std::vector<RecordRow> rows;
    Lines(text, [&](std::string_view line) {
        if (auto row = RowFromJsonLine(line)) {
            rows.push_back(std::move(*row));
        }
        // A torn or hand-broken line is passed over: the records around it are still the log.
    });
    return rows;
}

Result<std::vector<RecordRow>> FileStore::Read(const RecordFilter& filter) {
    std::lock_guard lock(mutex_);
    auto rows = ReadAll();
    if (!rows) {
        return rows;
    }
    std::vector<RecordRow> kept;
    for (auto& row : *rows) {
        if (RowMatches(row, filter)) {
            kept.push_back(std::move(row));
        }
    }
    return kept;
}

Result<std::vector<RunInfo>> FileStore::Runs() {
    std::lock_guard lock(mutex_);
    auto text = ReadIfThere(runsPath_);
    if (!text) {
        return Error{text.error().code, runsPath_ + ": " + text.error().text};
    }
    // One line when a run starts and one when it ends: the last one of each run tells.
    std::vector<RunInfo> runs;
    // Maps a run id to its index in runs, so a run keeps the place of its first line and the
    // values of its last. A start line and then an end line for one run give one entry with the
    // end's values.
    std::map<std::string, size_t> at;
    Lines(*text, [&](std::string_view line) {
        auto run = RunFromJsonLine(line);
        if (!run) {
            return;
        }
        if (const auto it = at.find(run->runId); it != at.end()) {
            runs[it->second] = std::move(*run);
        } else {
            at[run->runId] = runs.size();
            runs.push_back(std::move(*run));
        }
    });
    return runs;
}

} // namespace ostrel
