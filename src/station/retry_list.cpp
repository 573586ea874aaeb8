#include "station/retry_list.h"

#include "base/record_text.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

namespace ostrel {
namespace {

// Reads a JSON string at pos (at its opening quote); nothing when it is no well-formed string. Escapes
// other than \uXXXX are taken as the character they stand for; \uXXXX as '?', enough to compare port
// names and results.
std::optional<std::string> JsonString(std::string_view line, size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') {
        return std::nullopt;
    }
    std::string value;
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return value;
        }
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++pos >= line.size()) {
            return std::nullopt;
        }
        const char e = line[pos];
        value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'u' ? '?' : e;
        if (e == 'u') {
            pos += 4;
        }
    }
    return std::nullopt;
}

// Skips one JSON value at pos (a string, or anything up to the next ',' or '}' at this object's depth).
bool SkipValue(std::string_view line, size_t& pos) {
    if (pos < line.size() && line[pos] == '"') {
        return JsonString(line, pos).has_value();
    }
    int depth = 0;
    for (; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            if (!JsonString(line, pos)) {
                return false;
            }
            --pos;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0) {
                return true;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            return true;
        }
    }
    return false;
}

// The top-level string values of a one-line JSON object (other values skipped).
std::optional<std::map<std::string, std::string>> JsonFields(std::string_view line) {
    std::map<std::string, std::string> fields;
    size_t pos = 0;
    const auto blanks = [&] {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) {
            ++pos;
        }
    };
    blanks();
    if (pos >= line.size() || line[pos++] != '{') {
        return std::nullopt;
    }
    while (true) {
        blanks();
        const auto key = JsonString(line, pos);
        blanks();
        if (!key || pos >= line.size() || line[pos++] != ':') {
            return std::nullopt;
        }
        blanks();
        if (pos < line.size() && line[pos] == '"') {
            const auto value = JsonString(line, pos);
            if (!value) {
                return std::nullopt;
            }
            fields[*key] = *value;
        } else if (!SkipValue(line, pos)) {
            return std::nullopt;
        }
        blanks();
        if (pos < line.size() && line[pos] == ',') {
            ++pos;
            continue;
        }
        return pos < line.size() && line[pos] == '}' ? std::optional(fields) : std::nullopt;
    }
}

// Keeps a port's latest record, and the order ports first appeared in.
class Latest {
  public:
    void Add(FailedReader reader, const std::string& result) {
        const std::string port = reader.port;
        if (latest_.find(port) == latest_.end()) {
            order_.push_back(port);
        }
        latest_[port] = {std::move(reader), result};
    }
    std::vector<FailedReader> Failed() const {
        std::vector<FailedReader> failed;
        for (const auto& port : order_) {
            const auto& [reader, result] = latest_.at(port);
            if (result != "PASS") {
                failed.push_back(reader);
            }
        }
        return failed;
    }

  private:
    std::vector<std::string> order_;
    std::map<std::string, std::pair<FailedReader, std::string>> latest_;
};

// The cell of a CSV row named column, or empty.
std::string Cell(const std::vector<std::string>& header, const std::vector<std::string>& row,
                 const char* column) {
    const auto at = std::find(header.begin(), header.end(), column);
    const auto index = static_cast<size_t>(at - header.begin());
    return at == header.end() || index >= row.size() ? std::string() : FormulaCellText(row[index]);
}

// Whether the record that ended at pos is the file's last and lacks its line end: the one a write cut
// short leaves.
bool TornLast(std::string_view text, size_t pos) {
    return pos >= text.size() && !text.empty() && text.back() != '\n';
}

Error BadLine(size_t line, const std::string& why) {
    return Error{0, "line " + std::to_string(line) + ": " + why};
}

} // namespace

Result<std::vector<std::string>> FailedPorts(std::string_view text, ResultsFormat format) {
    auto readers = FailedReaders(text, format);
    if (!readers) {
        return readers.error();
    }
    std::vector<std::string> ports;
    for (const auto& reader : *readers) {
        ports.push_back(reader.port);
    }
    return ports;
}

std::optional<std::string> OtherDevice(const FailedReader& old, const std::string& nowById,
                                       const std::string& nowSerial) {
    if (nowById != old.byId) {
        return nowById.empty() ? "it has no by-id name now, the record's reader had " + old.byId
                               : "it is " + nowById + " now" +
                                     (old.byId.empty() ? std::string(", the record names no by-id name")
                                                       : ", the record's reader was " + old.byId);
    }
    if (!old.serial.empty() && nowSerial != old.serial) {
        return "its serial number is " + (nowSerial.empty() ? std::string("none") : nowSerial) +
               " now, the record's reader had " + old.serial;
    }
    return std::nullopt;
}

Result<std::vector<FailedReader>> FailedReaders(std::string_view text, ResultsFormat format) {
    Latest latest;
    size_t pos = 0;
    size_t line = 0;
    if (format == ResultsFormat::Csv) {
        const std::vector<std::string> header = ReadCsvRecord(text, pos);
        ++line;
        const auto port = std::find(header.begin(), header.end(), "port");
        const auto result = std::find(header.begin(), header.end(), "result");
        if (port == header.end() || result == header.end()) {
            return BadLine(1, "the header names no port or result column");
        }
        const size_t portAt = static_cast<size_t>(port - header.begin());
        const size_t resultAt = static_cast<size_t>(result - header.begin());
        while (pos < text.size()) {
            const std::vector<std::string> row = ReadCsvRecord(text, pos);
            ++line;
            if (row.size() == 1 && row[0].empty()) {
                continue;
            }
            if (row.size() <= std::max(portAt, resultAt)) {
                if (TornLast(text, pos)) {
                    break; // a record cut short by a crash or a full disk: the whole ones still count
                }
                return BadLine(line, "the row has fewer cells than the header");
            }
            latest.Add(
                {FormulaCellText(row[portAt]), Cell(header, row, "by_id"), Cell(header, row, "serial")},
                FormulaCellText(row[resultAt]));
        }
        return latest.Failed();
    }
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view record = text.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        if (record.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        const auto fields = JsonFields(record);
        if (!fields || fields->count("port") == 0 || fields->count("result") == 0) {
            if (TornLast(text, pos)) {
                break; // a record cut short by a crash or a full disk: the whole ones still count
            }
            return BadLine(line, "no record with a port and a result");
        }
        const auto field = [&](const char* name) {
            const auto found = fields->find(name);
            return found == fields->end() ? std::string() : found->second;
        };
        latest.Add({fields->at("port"), field("by_id"), field("serial")}, fields->at("result"));
    }
    return latest.Failed();
}

} // namespace ostrel
