#include "station/stores/sql_schema.h"

#include "station/record_row.h"

namespace ostrel {

const char* const kRunColumns[13] = {"run_id",        "station",      "host",  "operator", "lot",
                                     "recipe_sha256", "tool_version", "start", "end",      "ended",
                                     "ports",         "passed",       "failed"};

const char* const kSummaryColumns[9] = {"lot",      "image", "image_sha256", "station", "position",
                                        "operator", "start", "result",       "reason"};

std::string SummarySelect() {
    return "SELECT lot, image, image_sha256, station, position, operator, substr(start, 1, 13), result, "
           "reason, "
           "count(*)";
}

std::string SummaryGroupBy() {
    return " GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9";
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
    return migrations;
}

} // namespace ostrel
