#include "station/results_log.h"

#include "platform/append_file.h"

#include <cerrno>

namespace ostrel {
namespace {

Error Because(const std::string& what, const Error& why) {
    return Error{why.code, what + ": " + why.text};
}

} // namespace

Status AppendRecord(const std::string& path, ResultsFormat format, const StationRecord& record) {
    auto file = AppendFile::Open(path);
    if (!file) {
        if (file.error().code == EINVAL) {
            return Error{EINVAL, "the results log is no regular file"};
        }
        return Because("cannot open the results log", file.error());
    }
    // Held until close: another station's append waits, so the header goes in once.
    if (Status locked = file->Lock(); !locked) {
        return Because("cannot lock the results log", locked.error());
    }
    const auto size = file->Size();
    if (!size) {
        return Because("cannot read the results log's size", size.error());
    }
    std::string text;
    if (format == ResultsFormat::Csv) {
        text = *size == 0 ? ResultsCsvHeader() + ResultsCsvRow(record) : ResultsCsvRow(record);
    } else {
        text = ResultsJsonLine(record);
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

} // namespace ostrel
