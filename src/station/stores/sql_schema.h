// The database stores' schema, one list of migrations both engines run in order on first use: the
// version reached is kept in schema_version, so a database made by an older program is brought up to
// date and one made by this program is left as it is. Pure text; the engines run it.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

enum class SqlDialect { Sqlite, Postgres };

// The statements of each schema version, in order: migration i brings a database at version i to
// version i + 1. The schema's version is their number.
std::vector<std::vector<std::string>> SchemaMigrations(SqlDialect dialect);

// A column name as an SQL identifier ("end" and "operator" are SQL words).
std::string SqlName(const std::string& column);

// The records table's columns that the insert names, in order: the record's columns, then the chain.
std::vector<std::string> InsertColumns();

// A summary of the records for the report: one row per distinct combination of the report's keys
// (the start cut to its hour), with its count last. kSummaryColumns names the row's values in order.
extern const char* const kSummaryColumns[9];
std::string SummarySelect();
std::string SummaryGroupBy();

// The columns of the runs table, in RunInfo's order.
extern const char* const kRunColumns[13];

} // namespace ostrel
