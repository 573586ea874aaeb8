#include "station/record_row.h"

#include "base/json_text.h"
#include "base/record_text.h"
#include "base/sha256.h"

#include <algorithm>
#include <cctype>

namespace ostrel {
namespace {

std::vector<std::string> SplitHeader(const std::string& header) {
    std::vector<std::string> names(1);
    for (const char c : header) {
        if (c == ',') {
            names.emplace_back();
        } else if (c != '\n' && c != '\r') {
            names.back() += c;
        }
    }
    return names;
}

void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A small reader of the JSON the results log holds: one object of strings, numbers, null, booleans and
// arrays of such objects (the steps).
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    bool Object(std::map<std::string, std::string>& out,
                std::vector<std::map<std::string, std::string>>* steps) {
        Blank();
        if (!Take('{')) {
            return false;
        }
        Blank();
        if (Take('}')) {
            return true;
        }
        do {
            Blank();
            std::string key;
            if (!String(key)) {
                return false;
            }
            Blank();
            if (!Take(':')) {
                return false;
            }
            Blank();
            if (Peek() == '[') {
                ++pos_;
                std::vector<std::map<std::string, std::string>> items;
                Blank();
                if (!Take(']')) {
                    do {
                        items.emplace_back();
                        if (!Object(items.back(), nullptr)) {
                            return false;
                        }
                        Blank();
                    } while (Take(','));
                    if (!Take(']')) {
                        return false;
                    }
                }
                if (steps != nullptr && key == "steps") {
                    *steps = std::move(items);
                }
            } else {
                std::string value;
                if (!Scalar(value)) {
                    return false;
                }
                out[key] = value;
            }
            Blank();
        } while (Take(','));
        return Take('}');
    }
    bool AtEnd() {
        Blank();
        return pos_ == text_.size();
    }

  private:
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool Take(char c) {
        if (Peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }
    void Blank() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])) != 0) {
            ++pos_;
        }
    }
    bool Hex4(unsigned& code) {
        if (pos_ + 4 > text_.size()) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }
    bool String(std::string& out) {
        if (!Take('"')) {
            return false;
        }
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = Peek();
            ++pos_;
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                unsigned code = 0;
                if (!Hex4(code)) {
                    return false;
                }
                if (code >= 0xD800 && code < 0xDC00 && Peek() == '\\') {
                    unsigned low = 0;
                    pos_ += 2;
                    if (!Hex4(low)) {
                        return false;
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(out, code);
                break;
            }
            case '\0':
                return false;
            default:
                out += e;
            }
        }
        return false;
    }
    bool Scalar(std::string& out) {
        if (Peek() == '"') {
            return String(out);
        }
        const size_t start = pos_;
        while (pos_ < text_.size() &&
               std::string_view(",}] \t\r\n").find(text_[pos_]) == std::string_view::npos) {
            ++pos_;
        }
        const std::string_view word = text_.substr(start, pos_ - start);
        if (word == "null") {
            return true;
        }
        if (word.empty()) {
            return false;
        }
        out = std::string(word);
        return true;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

// The steps' CSV text ("identify PASS 120ms; flash FAIL 5230ms") as the JSON line's array.
JsonArray StepsArray(const std::string& text) {
    JsonArray steps;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t stop = text.find("; ", pos);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        const std::string step = text.substr(pos, stop - pos);
        pos = stop + 2;
        const size_t a = step.find(' ');
        const size_t b = a == std::string::npos ? a : step.find(' ', a + 1);
        if (b == std::string::npos) {
            continue;
        }
        std::string ms = step.substr(b + 1);
        std::string note; // "52310ms (already current)"
        if (const size_t open = ms.find(" ("); open != std::string::npos && ms.back() == ')') {
            note = ms.substr(open + 2, ms.size() - open - 3);
            ms.resize(open);
        }
        if (ms.size() > 2 && ms.compare(ms.size() - 2, 2, "ms") == 0) {
            ms.resize(ms.size() - 2);
        }
        JsonObject item;
        item.String("step", step.substr(0, a)).String("result", step.substr(a + 1, b - a - 1));
        if (!ms.empty() && std::all_of(ms.begin(), ms.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            item.Raw("ms", ms);
        } else {
            item.Null("ms");
        }
        if (!note.empty()) {
            item.String("note", note);
        }
        steps.Object(item);
    }
    return steps;
}

} // namespace

const std::string& RecordRow::Get(const std::string& column) const {
    static const std::string empty;
    const auto it = values.find(column);
    return it == values.end() ? empty : it->second;
}

const std::vector<std::string>& RecordColumns() {
    static const std::vector<std::string> columns = SplitHeader(ResultsCsvHeader());
    return columns;
}

bool IsNumberColumn(std::string_view column) {
    return column == "duration_ms" || column == "format" || column == "export_records" ||
           column == "position";
}

Result<std::map<std::string, std::string>> JsonObjectValues(std::string_view line) {
    std::map<std::string, std::string> values;
    JsonReader reader(line);
    if (!reader.Object(values, nullptr) || !reader.AtEnd()) {
        return Error{0, "not a JSON object"};
    }
    return values;
}

Result<RecordRow> RowFromJsonLine(std::string_view line) {
    std::map<std::string, std::string> values;
    std::vector<std::map<std::string, std::string>> steps;
    JsonReader reader(line);
    if (!reader.Object(values, &steps) || !reader.AtEnd()) {
        return Error{0, "not a JSON object of a record"};
    }
    RecordRow row;
    for (const auto& column : RecordColumns()) {
        if (const auto it = values.find(column); it != values.end()) {
            row.values[column] = it->second;
        }
    }
    std::string stepsText;
    for (auto& step : steps) {
        // A step's note ("already current", the verified tag's UID) stays with it, as the CSV cell has it.
        stepsText += (stepsText.empty() ? "" : "; ") + step["step"] + " " + step["result"] + " " +
                     step["ms"] + "ms" + (step["note"].empty() ? "" : " (" + step["note"] + ")");
    }
    if (!stepsText.empty()) {
        row.values["steps"] = stepsText;
    } else if (const auto it = values.find("steps"); it != values.end()) {
        row.values["steps"] = it->second; // a row written by RowJsonLine: the steps' text
    }
    return row;
}

RecordRow RowFromRecord(const StationRecord& record) {
    return RowFromJsonLine(ResultsJsonLine(record)).value();
}

Result<std::vector<RecordRow>> RowsFromCsv(std::string_view text) {
    size_t pos = 0;
    const auto header = ReadCsvRecord(text, pos);
    if (header.size() < 3 || header[0] != "time" || header[1] != "host") {
        return Error{0, "the first line is no results log header (time,host,port,...)"};
    }
    std::vector<RecordRow> rows;
    while (pos < text.size()) {
        const auto cells = ReadCsvRecord(text, pos);
        if (cells.size() == 1 && cells[0].empty()) {
            continue;
        }
        RecordRow row;
        for (size_t i = 0; i < cells.size() && i < header.size(); ++i) {
            if (!cells[i].empty()) {
                row.values[header[i]] = cells[i];
            }
        }
        if (row.Get("start").empty()) {
            row.values["start"] = row.Get("time"); // an older log: its time is the start
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string RowJsonLine(const RecordRow& row) {
    JsonObject line;
    for (const auto& column : RecordColumns()) {
        const std::string& value = row.Get(column);
        const bool digits = !value.empty() && std::all_of(value.begin(), value.end(),
                                                          [](char c) { return c >= '0' && c <= '9'; });
        if (column == "steps") {
            line.Array(column, StepsArray(value));
        } else if (IsNumberColumn(column) && digits) {
            line.Raw(column, value);
        } else if (value.empty() && (IsNumberColumn(column) || column == "image_crc")) {
            line.Null(column);
        } else {
            line.String(column, value);
        }
    }
    return line.Text() + "\n";
}

std::string RowCsvLine(const RecordRow& row) {
    std::string line;
    for (const auto& column : RecordColumns()) {
        line += line.empty() && &column == &RecordColumns().front() ? "" : ",";
        line += IsNumberColumn(column) ? row.Get(column) : CsvCell(row.Get(column));
    }
    return line + "\n";
}

std::string RowHash(const std::string& prev, const RecordRow& row) {
    std::string text = prev + "\n";
    for (const auto& column : RecordColumns()) {
        text += column + "=" + JsonString(row.Get(column)) + "\n";
    }
    return Sha256Hex(text);
}

} // namespace ostrel
