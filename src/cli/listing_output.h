// Where a database listing that db read collected goes: its renderings to a file or standard output,
// and the console the spreadsheet export reads.
#pragma once

#include "base/result.h"
#include "reader/listing_console.h"

#include <string>

namespace ostrel::cli {

// Writes one rendering of the listing to path ("-": standard output) whole, replacing a file that was
// there; a failure names the path and the system's reason, in step.
Status WriteListing(const std::string& path, const std::string& content, const char* step);

// Leaves in console only the record lines of records (ListingRecords), for the spreadsheet export that
// reads the console: an empty database gives an empty table. Call after the receive thread stopped.
void KeepOnlyRecords(ListingConsole& console, const std::string& records);

} // namespace ostrel::cli
