#include "station/store_address.h"

#include "base/text.h"

namespace ostrel {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

constexpr std::string_view kUriSchemes[] = {"postgresql://", "postgres://"};

// Where the password of a URI's user part is: [begin, end) within text, or nothing.
bool FindPassword(std::string_view text, size_t& begin, size_t& end) {
    for (const std::string_view scheme : kUriSchemes) {
        if (!StartsWith(text, scheme)) {
            continue;
        }
        const size_t authority = scheme.size();
        const size_t stop = text.find_first_of("/?", authority);
        const std::string_view hostPart =
            text.substr(authority, stop == std::string_view::npos ? stop : stop - authority);
        const size_t at = hostPart.rfind('@');
        if (at == std::string_view::npos) {
            return false;
        }
        const size_t colon = hostPart.substr(0, at).find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        begin = authority + colon + 1;
        end = authority + at;
        return true;
    }
    return false;
}

} // namespace

std::string MaskPassword(std::string_view text) {
    size_t begin = 0;
    size_t end = 0;
    std::string out(text);
    if (FindPassword(text, begin, end)) {
        out.replace(begin, end - begin, "***");
    }
    // A password=... keyword in a connection string is masked too.
    for (size_t at = out.find("password="); at != std::string::npos; at = out.find("password=", at + 1)) {
        const size_t value = at + 9;
        const size_t stop = out.find(' ', value);
        out.replace(value, (stop == std::string::npos ? out.size() : stop) - value, "***");
    }
    return out;
}

Result<StoreAddress> ParseStoreAddress(std::string_view text) {
    StoreAddress address;
    address.shown = MaskPassword(text);
    if (text.empty()) {
        return Error{0, "no results store given"};
    }
    for (const std::string_view scheme : kUriSchemes) {
        if (StartsWith(text, scheme)) {
            size_t begin = 0;
            size_t end = 0;
            if (FindPassword(text, begin, end) || text.find("password=") != std::string_view::npos) {
                return Error{0, address.shown + ": a password does not belong in the address, where every "
                                                "user of the machine can read it; give it in PGPASSWORD, "
                                                "~/.pgpass or the connection service file"};
            }
            address.kind = StoreAddress::Kind::Postgres;
            address.conninfo = std::string(text);
            return address;
        }
    }
    if (StartsWith(text, "service=")) {
        const std::string_view name = text.substr(8);
        if (name.empty() || name.find_first_of(" \t'\\") != std::string_view::npos) {
            return Error{0, std::string(text) + ": service= takes the name of a service in the connection "
                                                "service file (pg_service.conf)"};
        }
        address.kind = StoreAddress::Kind::Postgres;
        address.conninfo = std::string(text);
        return address;
    }
    if (StartsWith(text, "sqlite:")) {
        address.kind = StoreAddress::Kind::Sqlite;
        address.path = std::string(text.substr(7));
        if (address.path.empty()) {
            return Error{0, "sqlite: takes the database file's path (sqlite:line.sqlite)"};
        }
        return address;
    }
    address.path = std::string(text);
    for (const std::string_view suffix : {".sqlite", ".sqlite3", ".db"}) {
        if (EndsWith(text, suffix)) {
            address.kind = StoreAddress::Kind::Sqlite;
            return address;
        }
    }
    if (EndsWith(text, ".csv")) {
        address.kind = StoreAddress::Kind::Csv;
        return address;
    }
    for (const std::string_view suffix : {".jsonl", ".ndjson", ".json"}) {
        if (EndsWith(text, suffix)) {
            address.kind = StoreAddress::Kind::JsonLines;
            return address;
        }
    }
    return Error{0,
                 "must end in .csv or .jsonl (or .ndjson, .json), or name an SQLite database (.sqlite, .db "
                 "or sqlite:PATH) or PostgreSQL (postgresql://HOST/DB or service=NAME): " +
                     address.shown};
}

} // namespace ostrel
