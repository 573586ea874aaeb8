/*
 * Finds which ports to run again from a results log the station wrote, as CSV or JSON Lines.
 * FailedReaders reads the records in file order and hands each one to Latest, where a later record
 * for a port replaces the earlier one. It then returns the ports whose final result is not "PASS".
 * A last record cut short without its line end ends the reading, while a bad record anywhere else
 * fails with its line number. FailedPorts keeps only the ports, and OtherDevice checks whether a
 * port now leads to another reader than its record named.
 */
#include "station/retry_list.h"

#include "base/json_reader.h"
#include "base/record_text.h"

#include <algorithm>
#include <map>
#include <optional>

namespace ostrel {
namespace {

// Keeps a port's latest record, and the order ports first appeared in.
class Latest {
  public:
    // A port seen again keeps its first place in order_ and only its record is replaced. For
    // example, A failing, then B passing, then A passing gives the order A, B, and neither is
    // failed.
    void Add(FailedReader reader, const std::string& result) {
        // The key is copied before reader is moved into the map below.
        const std::string port = reader.port;
        if (latest_.find(port) == latest_.end()) {
            order_.push_back(port);
        }
        latest_[port] = {std::move(reader), result};
    }
    // Any result other than exactly "PASS" counts as failed, so an empty or lower-case result does
    // too.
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
    // A header without the column, or a row too short to reach it, gives an empty string rather
    // than an error.
    return at == header.end() || index >= row.size() ? std::string() : FormulaCellText(row[index]);
}

// Whether the record that ended at pos is the file's last and lacks its line end: the one a write cut
// short leaves.
bool TornLast(std::string_view text, size_t pos) {
    // The check is only true at the end of the text, so a short record in the middle of the file
    // is still an error.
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

// By-id names must match exactly, so a reader with a by-id name now fails when the record had
// none. The serial number is compared only when the record has one.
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

// line counts records as they are read, with the header as 1, and gives the number in errors.
Result<std::vector<FailedReader>> FailedReaders(std::string_view text, ResultsFormat format) {
    Latest latest;
    size_t pos = 0;
    size_t line = 0;
    if (format == ResultsFormat::Csv) {
        const std::vector<std::string> header = ReadCsvRecord(text, pos);
        ++line;
        const auto port = std::find(header.begin(), header.end(), "port");
        const auto result = std::find(header.begin(), header.end(), "result");
        // by_id and serial are optional columns and give empty strings when they are absent.
        if (port == header.end() || result == header.end()) {
            return BadLine(1, "the header names no port or result column");
        }
        const size_t portAt = static_cast<size_t>(port - header.begin());
        const size_t resultAt = static_cast<size_t>(result - header.begin());
        while (pos < text.size()) {
            const std::vector<std::string> row = ReadCsvRecord(text, pos);
            ++line;
            // A row of one empty cell is a blank line and is skipped, though it still counts as a
            // line.
            if (row.size() == 1 && row[0].empty()) {
                continue;
            }
            // The row must reach the later of the two columns. With port at 0 and result at 3, it
            // needs at least 4 cells.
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
        // For a last record without '\n', pos becomes the text's size plus one, which ends the
        // loop and satisfies TornLast.
        pos = end + 1;
        ++line;
        // Lines of only spaces, tabs or '\r' are skipped.
        if (record.find_first_not_of(" \t\r") == std::string_view::npos) {
            continue;
        }
        const auto object = ReadJsonLine(record);
        const JsonFlatObject* fields = object ? &object->values : nullptr;
        if (fields == nullptr || fields->count("port") == 0 || fields->count("result") == 0) {
            if (TornLast(text, pos)) {
                break; // a record cut short by a crash or a full disk: the whole ones still count
            }
            return BadLine(line, "no record with a port and a result");
        }
        const auto field = [&](const char* name) {
            const auto found = fields->find(name);
            return found == fields->end() ? std::string() : found->second;
        };
        // at cannot throw here because both keys were checked above.
        latest.Add({fields->at("port"), field("by_id"), field("serial")}, fields->at("result"));
    }
    return latest.Failed();
}

} // namespace ostrel
