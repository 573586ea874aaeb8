/*
 * Supplies the reader's database as a list of record lines: a fixed seed, lines read from a file,
 * and new records for tag reads. LoadDatabaseFile reads the file within kMaxDatabaseFileBytes,
 * splits it with ParseDatabaseText, and puts the path in front of any error.
 */
#include "tag_database.h"

#include "platform/file_io.h"

#include <sstream>

namespace ostrel::sim {

std::vector<std::string> SeedDatabase() {
    return {
        "1,999000012345678,OSTREL-TAG-00001,38.2,12.12.2026,09:15:02",
        "2,276098100012345,37.9,12.12.2026,09:16:40",
        "3,E2003412DC03011A,OSTREL-TAG-00002,12.12.2026,09:18:11",
        "4,999000087654321,12.12.2026,09:20:55",
        "5,276098100054321,8.5,12.12.2026,09:22:07",
    };
}

std::vector<std::string> ParseDatabaseText(const std::string& text) {
    std::vector<std::string> records;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Trailing CRs are stripped so that CRLF files give the same records; blank lines are
        // skipped, so an empty file yields no records.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        if (!line.empty()) {
            records.push_back(line);
        }
    }
    return records;
}

Result<std::vector<std::string>> LoadDatabaseFile(const std::string& path) {
    auto text = ReadWholeFile(path, kMaxDatabaseFileBytes);
    if (!text) {
        return Error{text.error().code, path + ": " + text.error().text};
    }
    return ParseDatabaseText(*text);
}

std::string MakeReadRecord(size_t index, const std::string& uid, const std::string& date,
                           const std::string& time) {
    // The fields are index, UID, date and time, so (6, "999000000000001", d, t) gives
    // "6,999000000000001,d,t".
    return std::to_string(index) + "," + uid + "," + date + "," + time;
}

} // namespace ostrel::sim
