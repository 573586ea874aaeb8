// The reader's record listing as a spreadsheet: splitting record lines into the six columns and
// writing the XML Spreadsheet 2003 workbook. Building the bytes is pure; writing the file is apart.
#pragma once

#include "base/result.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

inline constexpr size_t kDatabaseColumns = 6;    // Index, UID, Data, Temperature, Date, Time
inline constexpr size_t kMaxFieldLength = 49;    // longer fields are cut to this many characters
inline constexpr size_t kMaxDatabaseRows = 3000; // record lines beyond this are not exported
inline constexpr size_t kDataFieldLength = 16;   // the tag data programmed onto a transponder

using DatabaseRow = std::array<std::string, kDatabaseColumns>;

// The complete record lines of text: each ends at a CR (an LF right after it belongs to the line end);
// text after the last CR is a line still arriving and is left out.
std::vector<std::string_view> SplitRecordLines(std::string_view text);
// The cells of one record line. A line of exactly six fields fills the six columns in order. In a
// shorter line Data and Temperature are optional: Data is recognised by its length (16 characters),
// Temperature by its form (an optional sign, digits, a decimal point, digits). Cells the line does not
// reach are empty; fields past the sixth column are dropped.
DatabaseRow SplitRecordLine(std::string_view line);

// The whole workbook for the record lines of text (at most 3000 rows), CR LF line ends, UTF-8.
std::string BuildDatabaseSpreadsheet(std::string_view text);

// Writes the workbook for text to path, replacing the file as a whole (base WriteFileAtomic: a link is
// followed, the mode kept). Fails with the system's reason when it cannot be written completely; the
// previous file then stays as it was and no temporary file is left.
Status WriteDatabaseSpreadsheet(const std::string& path, std::string_view text);

} // namespace ostrel
