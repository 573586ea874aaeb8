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

// Keeps a port's latest result, and the order ports first appeared in.
class Latest {
  public:
    void Add(const std::string& port, const std::string& result) {
        if (results_.find(port) == results_.end()) {
            order_.push_back(port);
        }
        results_[port] = result;
    }
    std::vector<std::string> Failed() const {
        std::vector<std::string> failed;
        for (const auto& port : order_) {
            if (results_.at(port) != "PASS") {
                failed.push_back(port);
            }
        }
        return failed;
    }

  private:
    std::vector<std::string> order_;
    std::map<std::string, std::string> results_;
};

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
            latest.Add(FormulaCellText(row[portAt]), FormulaCellText(row[resultAt]));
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
        latest.Add(fields->at("port"), fields->at("result"));
    }
    return latest.Failed();
}

} // namespace ostrel
