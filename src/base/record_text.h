// Quoting for the machine-readable records the programs write: a CSV cell as RFC 4180 has it, a cell kept
// from being read as a formula, and (from json_text.h) the JSON string literal. Pure; shared by the
// command line's listings and the station's results log, so that both quote alike.
#pragma once

#include "base/json_text.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// cell as one CSV cell: as it is, or in quotes with inner quotes doubled when it holds a comma, a
// quote, CR or LF. Never fails.
std::string CsvCell(std::string_view cell);
// cell as a spreadsheet program keeps it as text: one that begins with '=', '+', '-', '@', TAB or CR
// (what a spreadsheet reads as the start of a formula, so tag data such as "=1+2" would be run) gets a
// single quote in front, the usual defence against formulas carried in by data; any other cell is
// returned as it is. Apply before CsvCell.
std::string FormulaSafeCell(std::string_view cell);
// A cell as FormulaSafeCell wrote it, read back: the single quote in front of a cell that begins with
// one of those characters after it is dropped; any other cell is returned as it is.
std::string FormulaCellText(std::string_view cell);
// The one way a CSV row is written: each cell kept from being read as a formula (FormulaSafeCell), then
// quoted (CsvCell), joined by commas and ended by LF.
std::string CsvRow(const std::vector<std::string>& cells);
// One CSV record read from pos, as CsvRow writes it (quoted cells may hold commas, quotes and line
// breaks); pos moves past its line end.
std::vector<std::string> ReadCsvRecord(std::string_view text, size_t& pos);

} // namespace ostrel
