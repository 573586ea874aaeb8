// The database listing as a script reads it: CSV and JSON renderings of the record lines, the plain
// listing with LF line ends, and the check that nothing of the listing would be cut on its way into
// the spreadsheet. All pure.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::cli {

// The record lines of the listing text (reader/reply_forms.h DatabaseRecords), in the same shape (each
// line ended by CR LF): the reader's "DB EMPTY" and lines of another form, such as tag reads that came
// during the listing, are no records, so an empty database is no record in every rendering. Text after
// the last CR (a line still arriving) is left out as SplitRecordLines leaves it out.
std::string ListingRecords(std::string_view text);
// The complete record lines of text (each ended by CR, an LF after it belonging to the line end), one
// per line with LF line ends.
std::string ListingWithLf(std::string_view text);
// Index,UID,Data,Temperature,Date,Time as a header, then one row per record line; LF line ends, a cell
// quoted (with doubled quotes) when it holds a comma, a quote, CR or LF, as RFC 4180 has it, and kept
// from being run as a formula by a spreadsheet program (FormulaSafeCell: a quote in front of a cell
// that begins with =, +, -, @, TAB or CR). The cells are the spreadsheet's (SplitRecordLine);
// ListingCutReason says when one would not be whole.
std::string ListingCsv(std::string_view text);
// {"records":[{"index":..,"uid":..,"data":..,"temperature":..,"date":..,"time":..},...],"count":N}
// on one line, with every cell a JSON string, the cells as in ListingCsv.
std::string ListingJson(std::string_view text);
// Why the six cells would not hold the listing whole (more rows than the spreadsheet holds, a field
// longer than a cell keeps, more than six fields), or a line that may have been cut on receipt (it
// reached the longest line the link keeps); empty when nothing is cut.
std::string ListingCutReason(std::string_view text);

} // namespace ostrel::cli
