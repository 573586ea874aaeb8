// The station's results log on disk: records appended to one file that several runs (and several
// stations' copies, merged later) share. Each record goes in with a single write on a file opened for
// appending and is flushed to the disk before the call returns, so a crash or a pulled power cord never
// leaves half a record, and two stations appending to the same file never interleave their bytes.
#pragma once

#include "base/result.h"
#include "platform/append_file.h"
#include "station/results_record.h"

#include <string>

namespace ostrel {

// Opens the file at path for appending (creating it) and takes its lock, as every append and every
// rewrite of a shared file does: a rewrite replaces the file under this lock, and an append that waited
// meanwhile opens the new file by its name. Fails with the system's reason; EINVAL when path is no
// regular file.
Result<AppendFile> OpenLocked(const std::string& path);

// Appends record to the file at path in format: one write(2) with O_APPEND of the whole rendering (for
// CSV, a file that is still empty gets the header in the same write), then fdatasync. The file is
// created 0644 (less the umask) and locked (flock) while the header decision and the write are made, so
// that only one header is ever written. Fails with the errno of open, lock, write or sync and the
// system's text; a short write (a full disk) fails with ENOSPC, and the bytes that did go in are cut off
// again where the file allows it, so the log keeps only whole records.
// A record that follows a last line without its line end (a file cut short, or edited by hand) starts
// on a line of its own: an LF goes in first, in the same write.
Status AppendRecord(const std::string& path, ResultsFormat format, const StationRecord& record);

// Appends text (whole LF-ended records already rendered in format) as AppendRecord does: one locked
// write, the CSV header first into an empty file, synced.
Status AppendRecordText(const std::string& path, ResultsFormat format, const std::string& text);

// Makes sure records can be appended to the file at path before any reader is touched: opens it as
// AppendRecord does (creating it), takes the lock, gives a last line without its line end its LF, writes
// the header into an empty CSV file, and syncs. Fails as AppendRecord does, with the system's reason
// (a missing folder, no permission, no regular file, a full disk).
Status CheckResultsLog(const std::string& path, ResultsFormat format);

} // namespace ostrel
