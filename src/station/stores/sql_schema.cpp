#include "station/stores/sql_schema.h"

#include "station/record_row.h"

#include <algorithm>

namespace ostrel {

const char* const kRunColumns[13] = {"run_id",        "station",      "host",  "operator", "lot",
                                     "recipe_sha256", "tool_version", "start", "end",      "ended",
                                     "ports",         "passed",       "failed"};

namespace {

// A group's records are told apart by result, cause and reason: the reason gives the cause of records
// written without one (an older program's), and SQLite's indices of schema version 4 hold all three
// after each key, so a group is read from its index in order.
const char* const kReasonWithoutCause = "reason";

ReportQuery Grouped(const std::vector<std::pair<std::string, std::string>>& columns) {
    ReportQuery query;
    std::string expressions;
    for (const auto& [column, expression] : columns) {
        query.columns.push_back(column);
        query.expressions.push_back(expression);
        expressions += (expressions.empty() ? "" : ", ") + expression;
    }
    query.select = "SELECT " + expressions + ", count(*)";
    query.groupBy = " GROUP BY " + expressions;
    return query;
}

// The report's day and hour keys: the start (UTC text) cut after its date or its hour. SQLite's schema
// version 3 indexes the same expressions, so its grouping reads them in order.
const char* const kDayExpression = "substr(start, 1, 10)";
const char* const kHourExpression = "substr(start, 1, 13)";

} // namespace

ReportQuery ReportTotalsQuery() {
    return Grouped({{"result", "result"}, {"cause", "cause"}, {"reason", "reason"}});
}

std::optional<ReportQuery> ReportGroupQuery(const std::string& by) {
    if (by == "image") {
        return Grouped({{"image", "image"},
                        {"image_sha256", "image_sha256"},
                        {"result", "result"},
                        {"cause", "cause"},
                        {"reason", kReasonWithoutCause}});
    }
    if (by == "day" || by == "hour") {
        return Grouped({{"start", by == "day" ? kDayExpression : kHourExpression},
                        {"result", "result"},
                        {"cause", "cause"},
                        {"reason", kReasonWithoutCause}});
    }
    if (by == "recipe") {
        return Grouped({{"recipe", "recipe"},
                        {"recipe_sha256", "recipe_sha256"},
                        {"result", "result"},
                        {"cause", "cause"},
                        {"reason", kReasonWithoutCause}});
    }
    if (by == "lot" || by == "station" || by == "position" || by == "operator") {
        return Grouped(
            {{by, SqlName(by)}, {"result", "result"}, {"cause", "cause"}, {"reason", kReasonWithoutCause}});
    }
    return std::nullopt;
}

std::optional<ReportQuery> ReportCombinedQuery(const std::vector<std::string>& by) {
    const bool hour = std::find(by.begin(), by.end(), "hour") != by.end();
    std::vector<std::pair<std::string, std::string>> columns;
    for (const auto& name : by) {
        const auto key =
            ReportGroupQuery(name == "day" && hour ? "hour" : name); // a day is its hour cut short
        if (!key) {
            return std::nullopt;
        }
        for (size_t i = 0; i + 3 < key->columns.size(); ++i) { // all but the result, cause and reason
            const std::pair<std::string, std::string> column{key->columns[i], key->expressions[i]};
            if (std::find(columns.begin(), columns.end(), column) == columns.end()) {
                columns.push_back(column);
            }
        }
    }
    columns.emplace_back("result", "result");
    columns.emplace_back("cause", "cause");
    columns.emplace_back("reason", "reason");
    return Grouped(columns);
}

std::string SqlName(const std::string& column) {
    return "\"" + column + "\"";
}

std::vector<std::string> InsertColumns() {
    std::vector<std::string> columns = RecordColumns();
    columns.push_back("prev_sha256");
    columns.push_back("record_sha256");
    return columns;
}

std::vector<std::vector<std::string>> SchemaMigrations(SqlDialect dialect) {
    const bool pg = dialect == SqlDialect::Postgres;
    const std::string integer = pg ? "BIGINT" : "INTEGER";
    std::string records = std::string("CREATE TABLE records (id ") +
                          (pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const auto& column : RecordColumns()) {
        records +=
            ", " + SqlName(column) + (IsNumberColumn(column) ? " " + integer : " TEXT NOT NULL DEFAULT ''");
        if (column == "position") {
            break; // the columns of format version 2; later ones come with later schema versions
        }
    }
    records += ", UNIQUE (run_id, port, start))";
    std::string runs = "CREATE TABLE runs (";
    for (const char* column : kRunColumns) {
        const std::string name(column);
        runs +=
            SqlName(name) + (name == "passed" || name == "failed" ? " " + integer + " NOT NULL DEFAULT 0"
                                                                  : std::string(" TEXT NOT NULL DEFAULT ''"));
        runs += name == "run_id" ? " PRIMARY KEY, " : (name == "failed" ? ")" : ", ");
    }
    std::vector<std::vector<std::string>> migrations;
    // Version 1: the records and the runs.
    migrations.push_back({
        records,
        runs,
        "CREATE INDEX records_serial ON records (serial)",
        "CREATE INDEX records_lot ON records (lot)",
        "CREATE INDEX records_image_sha256 ON records (image_sha256)",
        "CREATE INDEX records_start ON records (start)",
    });
    // Version 2: the hash chain and the counters.
    std::vector<std::string> v2 = {
        "ALTER TABLE records ADD COLUMN prev_sha256 TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE records ADD COLUMN record_sha256 TEXT NOT NULL DEFAULT ''",
        "CREATE INDEX records_station ON records (station, id)",
        "CREATE TABLE counter_draws (pattern TEXT NOT NULL, value " + integer +
            " NOT NULL, run_id TEXT NOT NULL, port TEXT NOT NULL, drawn TEXT NOT NULL, PRIMARY KEY (pattern, "
            "value))",
    };
    if (!pg) {
        // SQLite has no sequences: the next number per pattern, drawn in the transaction that records it.
        v2.push_back("CREATE TABLE counters (pattern TEXT PRIMARY KEY, next_value INTEGER NOT NULL)");
    } else {
        // One PostgreSQL sequence per pattern, named here.
        v2.push_back("CREATE TABLE counters (pattern TEXT PRIMARY KEY, sequence_name TEXT NOT NULL UNIQUE)");
    }
    migrations.push_back(v2);
    // Version 3: for SQLite, which groups by sorting, an index per report key with the result, so a
    // report reads each key's groups in order instead of sorting every record, and one of the result
    // with the failure reason for its totals. PostgreSQL adds the groups up in a hash table in one pass
    // and needs none of them: its version 3 changes nothing, and its writes keep their cost.
    std::vector<std::string> v3;
    if (!pg) {
        v3 = {
            "CREATE INDEX IF NOT EXISTS records_lot_result ON records (lot, result)",
            "CREATE INDEX IF NOT EXISTS records_image_result ON records (image, image_sha256, result)",
            "CREATE INDEX IF NOT EXISTS records_station_result ON records (station, result)",
            "CREATE INDEX IF NOT EXISTS records_position_result ON records (position, result)",
            "CREATE INDEX IF NOT EXISTS records_operator_result ON records (\"operator\", result)",
            std::string("CREATE INDEX IF NOT EXISTS records_day_result ON records (") + kDayExpression +
                ", result)",
            std::string("CREATE INDEX IF NOT EXISTS records_hour_result ON records (") + kHourExpression +
                ", result)",
            "CREATE INDEX IF NOT EXISTS records_result_reason ON records (result, reason)",
        };
    }
    migrations.push_back(v3);
    // Version 4: the record's cause, and each station's chain head (its record count and last hash,
    // moved in the transaction that adds a record), so that records cut off the chain's end are seen.
    // The heads of a database that had records before start from what it holds.
    std::vector<std::string> v4 = {
        "ALTER TABLE records ADD COLUMN cause TEXT NOT NULL DEFAULT ''",
        "CREATE TABLE chain_heads (station TEXT PRIMARY KEY, records " + integer +
            " NOT NULL, last_sha256 TEXT NOT NULL)",
        "INSERT INTO chain_heads SELECT station, count(*), (SELECT last.record_sha256 FROM records last "
        "WHERE last.station = r.station ORDER BY last.id DESC LIMIT 1) FROM records r GROUP BY station",
    };
    if (!pg) {
        // SQLite's report indices, now with the cause and reason after each key and the result (see
        // version 3), in place of version 3's.
        const std::pair<const char*, std::string> keys[] = {
            {"lot", "lot"},           {"image", "image, image_sha256"}, {"station", "station"},
            {"position", "position"}, {"operator", "\"operator\""},     {"recipe", "recipe, recipe_sha256"},
            {"day", kDayExpression},  {"hour", kHourExpression},
        };
        for (const char* old : {"lot", "image", "station", "position", "operator", "day", "hour"}) {
            v4.push_back(std::string("DROP INDEX IF EXISTS records_") + old + "_result");
        }
        v4.push_back("DROP INDEX IF EXISTS records_result_reason");
        for (const auto& [name, columns] : keys) {
            v4.push_back(std::string("CREATE INDEX records_") + name + "_outcome ON records (" + columns +
                         ", result, cause, reason)");
        }
        v4.push_back("CREATE INDEX records_outcome ON records (result, cause, reason)");
    }
    migrations.push_back(v4);
    return migrations;
}

} // namespace ostrel
