#include "reader/database_export.h"

#include "platform/file_io.h"

#include <algorithm>

namespace ostrel {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr size_t kColumnData = 2;
constexpr size_t kColumnTemperature = 3;
constexpr size_t kColumnDate = 4;

// The workbook up to the rows: the declaration, document and window properties, the two cell styles
// (text by default, number format for the columns) and the table with its six column widths.
constexpr const char* kHeader[] = {
    "<?xml version=\"1.0\"?>",
    "<?mso-application progid=\"Excel.Sheet\"?>",
    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"",
    " xmlns:o=\"urn:schemas-microsoft-com:office:office\"",
    " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"",
    " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"",
    " xmlns:html=\"http://www.w3.org/TR/REC-html40\">",
    " <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">",
    "  <Version>11.6360</Version>",
    " </DocumentProperties>",
    " <ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">",
    "  <WindowHeight>10005</WindowHeight>",
    "  <WindowWidth>10005</WindowWidth>",
    "  <WindowTopX>120</WindowTopX>",
    "  <WindowTopY>135</WindowTopY>",
    "  <ProtectStructure>False</ProtectStructure>",
    "  <ProtectWindows>False</ProtectWindows>",
    " </ExcelWorkbook>",
    " <Styles>",
    "  <Style ss:ID=\"Default\" ss:Name=\"Normal\">",
    "   <Alignment ss:Vertical=\"Bottom\"/>",
    "   <Borders/>",
    "   <Font/>",
    "   <Interior/>",
    "   <NumberFormat/>",
    "   <Protection/>",
    "  </Style>",
    "  <Style ss:ID=\"s21\">",
    "   <NumberFormat ss:Format=\"@\"/>",
    "  </Style>",
    "  <Style ss:ID=\"s22\">",
    "   <NumberFormat ss:Format=\"0\"/>",
    "  </Style>",
    " </Styles>",
    " <Worksheet ss:Name=\"Tabelle1\">",
    "  <Table ss:ExpandedColumnCount=\"6\" ss:ExpandedRowCount=\"2200\" x:FullColumns=\"1\"",
    "   x:FullRows=\"1\" ss:StyleID=\"s21\" ss:DefaultColumnWidth=\"100\">",
    "   <Column ss:StyleID=\"s22\" ss:Width=\"30.0\"/>",
    "   <Column ss:StyleID=\"s22\" ss:Width=\"130.0\"/>",
    "   <Column ss:StyleID=\"s22\" ss:Width=\"100.0\"/>",
    "   <Column ss:StyleID=\"s22\" ss:Width=\"60.0\"/>",
    "   <Column ss:StyleID=\"s22\" ss:Width=\"50.0\"/>",
    "   <Column ss:StyleID=\"s22\" ss:Width=\"50.0\"/>",
};
constexpr const char* kClosing[] = {"  </Table>", " </Worksheet>", "</Workbook>"};
constexpr const char* kRowStart = "   <Row>";
constexpr const char* kRowEnd = "   </Row>";
constexpr const char* kCellStart = "    <Cell><Data ss:Type=\"String\">";
constexpr const char* kCellEnd = "</Data></Cell>";
const DatabaseRow kTitles{"Index", "UID", "Data", "Temperature", "Date", "Time"};

// A temperature as the reader writes it: an optional sign, digits, a decimal point and digits ("38.2",
// "5.0", "-10.5", "100.4"). Told by its form, not its length: a temperature below zero or above 99.9
// has five characters, and a date ("12.12.2026") has two points.
bool IsTemperatureField(std::string_view field) {
    if (!field.empty() && (field.front() == '-' || field.front() == '+')) {
        field.remove_prefix(1);
    }
    const size_t point = field.find('.');
    if (point == 0 || point == std::string_view::npos || point + 1 == field.size()) {
        return false;
    }
    const auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(field.substr(0, point)) && digits(field.substr(point + 1));
}

void AppendXmlText(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
}

void AppendRow(std::string& out, const DatabaseRow& cells) {
    out.append(kRowStart).append(kLineEnd);
    for (const auto& cell : cells) {
        out.append(kCellStart);
        AppendXmlText(out, cell);
        out.append(kCellEnd).append(kLineEnd);
    }
    out.append(kRowEnd).append(kLineEnd);
}

} // namespace

std::vector<std::string_view> SplitRecordLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r')) {
        lines.push_back(text.substr(0, cr));
        // Only a real LF is part of the line end: the next line's first character is never dropped.
        const size_t next = cr + 1 < text.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
        text.remove_prefix(next);
    }
    return lines;
}

DatabaseRow SplitRecordLine(std::string_view line) {
    DatabaseRow cells;
    // A record with all six fields has each in its column, whatever the reader put in Data and
    // Temperature (empty, or of another length): Date and Time stay Date and Time.
    if (std::count(line.begin(), line.end(), ',') == static_cast<long>(kDatabaseColumns - 1)) {
        for (size_t column = 0; column < kDatabaseColumns; ++column) {
            const size_t comma = line.find(',');
            const std::string_view field = line.substr(0, comma);
            cells[column] = std::string(field.substr(0, std::min(field.size(), kMaxFieldLength)));
            line.remove_prefix(comma == std::string_view::npos ? line.size() : comma + 1);
        }
        return cells;
    }
    size_t column = 0;
    while (column < kDatabaseColumns) {
        const size_t comma = line.find(',');
        const std::string_view field =
            line.substr(0, std::min(line.substr(0, comma).size(), kMaxFieldLength));
        if (comma == std::string_view::npos) {
            // The last field: no length rules.
            cells[column] = std::string(field);
            break;
        }
        line.remove_prefix(comma + 1);
        // Data and Temperature are optional: a field of the wrong length belongs to the next column.
        if (column == kColumnData && field.size() != kDataFieldLength) {
            column = kColumnTemperature;
        }
        if (column == kColumnTemperature && !IsTemperatureField(field)) {
            column = kColumnDate;
        }
        cells[column] = std::string(field);
        ++column;
    }
    return cells;
}

std::string BuildDatabaseSpreadsheet(std::string_view text) {
    std::string out;
    for (const char* line : kHeader) {
        out.append(line).append(kLineEnd);
    }
    AppendRow(out, kTitles);
    size_t rows = 0;
    for (std::string_view line : SplitRecordLines(text)) {
        if (rows++ == kMaxDatabaseRows) {
            break;
        }
        AppendRow(out, SplitRecordLine(line));
    }
    for (const char* line : kClosing) {
        out.append(line).append(kLineEnd);
    }
    return out;
}

Status WriteDatabaseSpreadsheet(const std::string& path, std::string_view text) {
    // Through a temporary file and a rename: a failed write (full disk, file size limit) leaves the
    // previous export as it was instead of half a workbook.
    return WriteFileAtomic(path, BuildDatabaseSpreadsheet(text));
}

} // namespace ostrel
