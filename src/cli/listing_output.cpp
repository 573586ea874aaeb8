/*
 * Sends a rendered listing to stdout or a file, and resets a listing console to the record lines
 * alone for the spreadsheet export.
 */
#include "cli/listing_output.h"

#include "base/messages.h"
#include "cli/listing_formats.h"
#include "cli/output_lines.h"
#include "cli/standard_streams.h"
#include "platform/file_io.h"
#include "reader/database_export.h"

namespace ostrel::cli {

Status WriteListing(const std::string& path, const std::string& content, const char* step) {
    if (IsStandardStream(path)) {
        Output().Out(content);
        return {};
    }
    if (const Status written = WriteFileAtomic(path, content); !written) {
        Error error = written.error();
        // The path leads the system's reason, so the message names the file that failed.
        error.text = path + ": " + error.text;
        return InStep(std::move(error), step, kMsgSavingFailed, path);
    }
    return {};
}

void KeepOnlyRecords(ListingConsole& console, const std::string& records) {
    // Already only records: the console is left untouched.
    if (console.ReceiveText() == records) {
        return;
    }
    console.ClearReceiveText();
    // Each record is fed back as a completed line, rebuilding the console from records only.
    for (const auto line : SplitRecordLines(records)) {
        console.OnLineCompleted(std::string(line));
    }
}

} // namespace ostrel::cli
