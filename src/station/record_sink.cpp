#include "station/record_sink.h"

#include "platform/app_profile.h"
#include "platform/file_io.h"
#include "station/file_store.h"
#include "station/results_log.h"

#include <cstdlib>
#include <filesystem>

namespace ostrel {
namespace {

constexpr size_t kMaxSpoolBytes = size_t{1} << 30;

} // namespace

std::string DefaultSpoolPath() {
#ifdef _WIN32
    // The profile is a registry key there: the spool goes into the user's application data folder.
    const char* appData = std::getenv("APPDATA");
    const std::filesystem::path folder = appData != nullptr ? std::filesystem::path(appData) / "Helvor" : ".";
    return (folder / "station-spool.jsonl").string();
#else
    return (std::filesystem::path(AppProfile::DefaultPath()).parent_path() / "station-spool.jsonl").string();
#endif
}

RecordKept KeepRecord(RecordSink& sink, const StationRecord& record) {
    const auto kept = sink.Commit(RowFromRecord(record));
    if (!kept) {
        return {kept.error().text, false};
    }
    if (!kept->spooled) {
        return {};
    }
    return {"kept in the spool " + sink.SpoolPath() + " (" + kept->why + ")", true};
}

RecordSink::RecordSink(ResultsStore* store, std::string spoolPath)
    : store_(store), spoolPath_(std::move(spoolPath)) {}

Result<Kept> RecordSink::Commit(const RecordRow& row) {
    if (store_ == nullptr) {
        return Kept{};
    }
    const Status stored = store_->Write(row);
    if (stored) {
        return Kept{};
    }
    std::lock_guard lock(mutex_);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(spoolPath_).parent_path(), ec);
    if (const Status spooled = AppendRecordText(spoolPath_, ResultsFormat::JsonLines, RowJsonLine(row));
        !spooled) {
        return Error{0, stored.error().text + "; the spool " + spoolPath_ +
                            " failed too: " + spooled.error().text};
    }
    return Kept{true, stored.error().text};
}

Result<Kept> RecordSink::CommitRun(const RunInfo& run) {
    if (store_ == nullptr) {
        return Kept{};
    }
    const Status stored = store_->WriteRun(run);
    if (stored) {
        return Kept{};
    }
    std::lock_guard lock(mutex_);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(spoolPath_).parent_path(), ec);
    if (const Status spooled = AppendRecordText(spoolPath_, ResultsFormat::JsonLines, RunJsonLine(run));
        !spooled) {
        return Error{0, stored.error().text + "; the spool " + spoolPath_ +
                            " failed too: " + spooled.error().text};
    }
    return Kept{true, stored.error().text};
}

Result<Pushed> RecordSink::Push() {
    std::lock_guard lock(mutex_);
    Pushed pushed;
    std::error_code ec;
    if (store_ == nullptr || !std::filesystem::exists(spoolPath_, ec)) {
        return pushed;
    }
    auto text = ReadWholeFile(spoolPath_, kMaxSpoolBytes);
    if (!text) {
        return Error{text.error().code, spoolPath_ + ": " + text.error().text};
    }
    std::string left;
    std::optional<Error> failure;
    size_t pos = 0;
    while (pos < text->size()) {
        size_t end = text->find('\n', pos);
        end = end == std::string::npos ? text->size() : end;
        const std::string line = text->substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) {
            continue;
        }
        if (failure) {
            left += line + "\n";
            ++pushed.left;
            continue;
        }
        const bool isRun = line.rfind("{\"kind\":\"run\"", 0) == 0;
        Status stored;
        if (isRun) {
            auto run = RunFromJsonLine(line);
            stored = run ? store_->WriteRun(*run) : Status{run.error()};
        } else {
            auto row = RowFromJsonLine(line);
            stored = row ? store_->Write(*row) : Status{row.error()};
        }
        if (!stored) {
            failure = stored.error();
            left += line + "\n";
            ++pushed.left;
            continue;
        }
        ++(isRun ? pushed.runs : pushed.records);
    }
    // What the store took leaves the spool; what it did not stays, in its order.
    if (const Status rewritten = WriteFileAtomic(spoolPath_, left); !rewritten) {
        return Error{rewritten.error().code, spoolPath_ + ": " + rewritten.error().text};
    }
    if (failure) {
        return *failure;
    }
    return pushed;
}

} // namespace ostrel
