#include "station/results_log.h"

#include "platform/append_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace ostrel {
namespace {

Error Because(const std::string& what, const Error& why) {
    return Error{why.code, what + ": " + why.text};
}

// Whether the file's last byte is a line end (an empty file counts as one). Read under the append lock.
bool EndsWithLineEnd(const std::string& path, uint64_t size) {
    if (size == 0) {
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    char last = '\n';
    if (in.seekg(-1, std::ios::end)) {
        in.get(last);
    }
    return last == '\n';
}

// The file's first line without its line end. Read under the append lock.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

size_t CellCount(const std::string& header) {
    return static_cast<size_t>(std::count(header.begin(), header.end(), ',')) + 1;
}

// A CSV log whose header is not the one this version writes takes no rows: rows under another header
// would sit in the wrong columns.
Status CheckCsvHeader(const std::string& path) {
    std::string ours = ResultsCsvHeader();
    ours.pop_back();
    const std::string theirs = FirstLine(path);
    if (theirs == ours) {
        return {};
    }
    return Error{EINVAL, "its header (" + std::to_string(CellCount(theirs)) + " columns) is not the one " +
                             "this version writes (" + std::to_string(CellCount(ours)) +
                             " columns); name a new results file (the old one is kept as it is)"};
}

// Opens, locks and appends what text(size, lineEndNeeded) gives; one write, taken back when cut.
template <typename MakeText>
Status AppendLocked(const std::string& path, ResultsFormat format, MakeText makeText) {
    // Held until close: another station's append waits, so the header goes in once.
    auto file = OpenLocked(path);
    if (!file) {
        return file.error();
    }
    const auto size = file->Size();
    if (!size) {
        return Because("cannot read the results log's size", size.error());
    }
    if (format == ResultsFormat::Csv && *size > 0) {
        if (Status header = CheckCsvHeader(path); !header) {
            return header;
        }
    }
    std::string text = makeText(*size);
    if (!EndsWithLineEnd(path, *size)) {
        text.insert(0, "\n");
    }
    if (text.empty()) {
        return file->Close();
    }
    if (Status written = file->Append(text); !written) {
        // Half a record would spoil the line after it: take it back.
        if (!file->Truncate(*size)) {
            return Error{ENOSPC, "the results log holds a cut record: " + written.error().text};
        }
        return Because("cannot write the results log", written.error());
    }
    if (Status synced = file->Sync(); !synced) {
        return Because("cannot flush the results log", synced.error());
    }
    if (Status closed = file->Close(); !closed) {
        return Because("cannot write the results log", closed.error());
    }
    return {};
}

} // namespace

Result<AppendFile> OpenLocked(const std::string& path) {
    // A file rewritten while this one waited for its lock (a spool a push renamed over) is opened again
    // by its name, so that nothing is appended to the copy that was replaced. Rewrites are rare: a few
    // rounds are plenty.
    constexpr int kReopens = 100;
    for (int round = 0; round < kReopens; ++round) {
        auto file = AppendFile::Open(path);
        if (!file) {
            if (file.error().code == EINVAL) {
                return Error{EINVAL, "the results log is no regular file"};
            }
            return Because("cannot open the results log", file.error());
        }
        if (Status locked = file->Lock(); !locked) {
            return Because("cannot lock the results log", locked.error());
        }
        const auto same = file->IsAt(path);
        if (!same) {
            return Because("cannot open the results log", same.error());
        }
        if (*same) {
            return file;
        }
    }
    return Error{EAGAIN, "cannot open the results log: it is replaced again and again"};
}

Status AppendRecord(const std::string& path, ResultsFormat format, const StationRecord& record) {
    return AppendLocked(path, format, [&](uint64_t size) {
        if (format == ResultsFormat::Csv) {
            return size == 0 ? ResultsCsvHeader() + ResultsCsvRow(record) : ResultsCsvRow(record);
        }
        return ResultsJsonLine(record);
    });
}

Status AppendRecordText(const std::string& path, ResultsFormat format, const std::string& text) {
    return AppendLocked(path, format, [&](uint64_t size) {
        return format == ResultsFormat::Csv && size == 0 ? ResultsCsvHeader() + text : text;
    });
}

Status CheckResultsLog(const std::string& path, ResultsFormat format) {
    return AppendLocked(path, format, [&](uint64_t size) {
        return format == ResultsFormat::Csv && size == 0 ? ResultsCsvHeader() : std::string();
    });
}

} // namespace ostrel
