/*
 * Writes and reads CSV records: CsvRow runs each cell through FormulaSafeCell and then CsvCell,
 * and ReadCsvRecord parses one record back from a position it advances. FormulaCellText undoes the
 * formula guard on cells that were read back.
 */
#include "base/record_text.h"

namespace ostrel {

std::string CsvCell(std::string_view cell) {
    if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(cell);
    }
    std::string out = "\"";
    for (const char c : cell) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

namespace {

bool StartsFormula(std::string_view cell) {
    return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

} // namespace

std::string FormulaSafeCell(std::string_view cell) {
    if (StartsFormula(cell)) {
        return "'" + std::string(cell);
    }
    return std::string(cell);
}

std::string FormulaCellText(std::string_view cell) {
    // size > 1 keeps a lone "'" as it is; "'=1" becomes "=1", while "'abc" stays unchanged.
    if (cell.size() > 1 && cell.front() == '\'' && StartsFormula(cell.substr(1))) {
        return std::string(cell.substr(1));
    }
    return std::string(cell);
}

std::string CsvRow(const std::vector<std::string>& cells) {
    std::string row;
    for (size_t i = 0; i < cells.size(); ++i) {
        row += (i == 0 ? "" : ",") + CsvCell(FormulaSafeCell(cells[i]));
    }
    return row + "\n";
}

std::vector<std::string> ReadCsvRecord(std::string_view text, size_t& pos) {
    // Begins with one empty cell, so an empty line reads as one empty cell and "a," reads as two
    // cells.
    std::vector<std::string> cells(1);
    bool quoted = false;
    while (pos < text.size()) {
        const char c = text[pos++];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote, and a single quote ends the
            // quoting.
            if (c == '"' && pos < text.size() && text[pos] == '"') {
                cells.back() += '"';
                ++pos;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else if (c == '\n') {
            // LF ends the record only outside quotes; a CR outside quotes is dropped, so CRLF ends
            // it too.
            break;
        } else if (c != '\r') {
            cells.back() += c;
        }
    }
    return cells;
}

} // namespace ostrel
