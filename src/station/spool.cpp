#include "station/spool.h"

#include "platform/append_file.h"
#include "platform/file_io.h"
#include "station/file_store.h"
#include "station/results_log.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>

namespace ostrel {
namespace {

constexpr size_t kMaxSpoolBytes = size_t{1} << 30;

struct SpoolLine {
    size_t number = 0; // 1-based, in the file as read
    std::string text;
};

std::vector<SpoolLine> SplitLines(const std::string& text) {
    std::vector<SpoolLine> lines;
    size_t pos = 0;
    size_t number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end;
        ++number;
        if (end > pos) {
            lines.push_back({number, text.substr(pos, end - pos)});
        }
        pos = end + 1;
    }
    return lines;
}

bool IsRunLine(const std::string& line) {
    return line.rfind("{\"kind\":\"run\"", 0) == 0;
}

// Why line cannot be pushed; empty when it reads as a record or a run record.
std::string Unreadable(const std::string& line) {
    try {
        if (IsRunLine(line)) {
            const auto run = RunFromJsonLine(line);
            return run ? std::string() : run.error().text;
        }
        const auto row = RowFromJsonLine(line);
        return row ? std::string() : row.error().text;
    } catch (const std::exception& e) {
        // A parser that throws on a number out of range must not end the program: the line is bad.
        return std::string("cannot be read: ") + e.what();
    }
}

Status Push(ResultsStore& store, const std::string& line) {
    if (IsRunLine(line)) {
        auto run = RunFromJsonLine(line);
        return run ? store.WriteRun(*run) : Status{run.error()};
    }
    auto row = RowFromJsonLine(line);
    return row ? store.Write(*row) : Status{row.error()};
}

std::string Joined(const std::vector<SpoolLine>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line.text + "\n";
    }
    return text;
}

Error InSpool(const std::string& path, const Error& error) {
    return Error{error.code, path + ": " + error.text};
}

// The lock every append and every push takes before it touches the spool: the lock of SPOOL.lock beside
// it. The spool itself cannot be the lock of a rewrite on Windows: a region locked there cannot be read or
// written through another handle, and a file open there cannot be replaced.
Result<AppendFile> LockSpool(const std::string& path) {
    const std::string lockPath = SpoolLockPath(path);
    auto lockFile = AppendFile::Open(lockPath);
    if (!lockFile) {
        return InSpool(lockPath, lockFile.error());
    }
    if (const Status locked = lockFile->Lock(); !locked) {
        return InSpool(lockPath, locked.error());
    }
    return lockFile;
}

// The spool held for a rewrite. On Linux the spool's own lock is taken too, under the lock file, so that
// an append that knows only that lock (an older station on the same spool) still waits for the rewrite;
// a rewrite renames a new file over the spool, which Linux allows while the old one is locked.
struct SpoolHold {
    AppendFile lockFile;
    AppendFile spool;
};

Result<SpoolHold> HoldForRewrite(const std::string& path) {
    SpoolHold hold;
    auto lockFile = LockSpool(path);
    if (!lockFile) {
        return lockFile.error();
    }
    hold.lockFile = std::move(*lockFile);
#ifndef _WIN32
    auto spool = OpenLocked(path);
    if (!spool) {
        return InSpool(path, spool.error());
    }
    hold.spool = std::move(*spool);
#endif
    return hold;
}

// Keeps lines in SPOOL.rejected, each with its line number, and says so in pushed.
Status SetAside(const std::string& path, const std::vector<std::pair<SpoolLine, std::string>>& bad,
                Pushed& pushed) {
    if (bad.empty()) {
        return {};
    }
    std::string text;
    for (const auto& [line, why] : bad) {
        text += "line " + std::to_string(line.number) + ": " + line.text + "\n";
        pushed.rejected.push_back(path + ":" + std::to_string(line.number) + ": " + why + " (set aside in " +
                                  RejectedPath(path) + ")");
    }
    if (const Status kept = AppendRecordText(RejectedPath(path), ResultsFormat::JsonLines, text); !kept) {
        return InSpool(RejectedPath(path), kept.error());
    }
    return {};
}

// Under the spool's lock: its lines now, with the unreadable ones moved to SPOOL.rejected.
Result<std::vector<SpoolLine>> TakeReadable(const std::string& path, Pushed& pushed) {
    auto held = HoldForRewrite(path);
    if (!held) {
        return held.error();
    }
    auto text = ReadWholeFile(path, kMaxSpoolBytes);
    if (!text) {
        return InSpool(path, text.error());
    }
    std::vector<SpoolLine> good;
    std::vector<std::pair<SpoolLine, std::string>> bad;
    for (auto& line : SplitLines(*text)) {
        std::string why = Unreadable(line.text);
        if (why.empty()) {
            good.push_back(std::move(line));
        } else {
            bad.emplace_back(std::move(line), std::move(why));
        }
    }
    if (!bad.empty()) {
        // Kept first, removed from the spool after: a failure between the two keeps the line twice, never
        // not at all.
        if (const Status kept = SetAside(path, bad, pushed); !kept) {
            return kept.error();
        }
        if (const Status rewritten = WriteFileAtomic(path, Joined(good)); !rewritten) {
            return InSpool(path, rewritten.error());
        }
    }
    return good;
}

// Under the spool's lock: removes the lines delivered and those the store threw on (set aside first),
// each once, by its text (a record's line is unique by its run, port and start), keeping everything
// else, also what was appended since the lines were read.
Status RemoveDone(const std::string& path, const std::vector<SpoolLine>& delivered,
                  const std::vector<std::pair<SpoolLine, std::string>>& thrown, Pushed& pushed) {
    if (delivered.empty() && thrown.empty()) {
        return {};
    }
    auto held = HoldForRewrite(path);
    if (!held) {
        return held.error();
    }
    if (const Status kept = SetAside(path, thrown, pushed); !kept) {
        return kept;
    }
    auto text = ReadWholeFile(path, kMaxSpoolBytes);
    if (!text) {
        return InSpool(path, text.error());
    }
    std::map<std::string, size_t> gone;
    for (const auto& line : delivered) {
        ++gone[line.text];
    }
    for (const auto& [line, why] : thrown) {
        ++gone[line.text];
    }
    std::vector<SpoolLine> kept;
    for (auto& line : SplitLines(*text)) {
        if (auto found = gone.find(line.text); found != gone.end() && found->second > 0) {
            --found->second;
            continue;
        }
        kept.push_back(std::move(line));
    }
    if (const Status rewritten = WriteFileAtomic(path, Joined(kept)); !rewritten) {
        return InSpool(path, rewritten.error());
    }
    return {};
}

} // namespace

std::string RejectedPath(const std::string& path) {
    return path + ".rejected";
}

std::string SpoolLockPath(const std::string& path) {
    return path + ".lock";
}

Status AppendToSpool(const std::string& path, const std::string& line) {
    std::error_code ignored; // a folder that cannot be made shows as the append's own failure
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // The append takes the spool's own lock inside this one (see LockSpool).
    auto held = LockSpool(path);
    if (!held) {
        return held.error();
    }
    return AppendRecordText(path, ResultsFormat::JsonLines, line);
}

Result<Pushed> PushSpool(ResultsStore& store, const std::string& path) {
    Pushed pushed;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return pushed;
    }
    auto lines = TakeReadable(path, pushed);
    if (!lines) {
        return lines.error();
    }
    // The store is called without the lock: stations go on appending while a slow store takes its time.
    std::vector<SpoolLine> delivered;
    std::vector<std::pair<SpoolLine, std::string>> thrown;
    std::optional<Error> failure;
    for (const auto& line : *lines) {
        Status stored;
        try {
            stored = Push(store, line.text);
        } catch (const std::exception& e) {
            // A value the store cannot take (a number out of its range) must not end the program, nor
            // hold the lines behind it back at every push to come.
            thrown.emplace_back(line, std::string("the store cannot take it: ") + e.what());
            continue;
        }
        if (!stored && stored.error().code == EINVAL) {
            // The store refuses this row (a number it cannot hold, a field it will not take): it would
            // refuse it at every push, so it is set aside like an unreadable line and the rest go on.
            thrown.emplace_back(line, "the store refuses it: " + stored.error().text);
            continue;
        }
        if (!stored) {
            // An outage (or a store that refuses every write): this line and the ones behind it wait.
            failure = stored.error();
            break;
        }
        ++(IsRunLine(line.text) ? pushed.runs : pushed.records);
        delivered.push_back(line);
    }
    pushed.left = lines->size() - delivered.size() - thrown.size();
    if (const Status removed = RemoveDone(path, delivered, thrown, pushed); !removed) {
        return removed.error();
    }
    if (failure) {
        return *failure;
    }
    return pushed;
}

} // namespace ostrel
