// The database stores' schema, one list of migrations both engines run in order on first use: the
// version reached is kept in schema_version, so a database made by an older program is brought up to
// date and one made by this program is left as it is. Pure text; the engines run it.
#pragma once

#include <optional>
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

// What a report's grouped query selects and groups by: the SQL expression of each column and the
// record column it stands for, in order.
struct ReportQuery {
    std::vector<std::string> columns;
    std::vector<std::string> expressions;
    std::string select;  // "SELECT <expressions>, count(*)"
    std::string groupBy; // " GROUP BY <expressions>"
};

// The query for the report's totals and failure causes (result, cause, reason), and the one for the
// group named by (lot, image, station, position, operator, recipe, day, hour: its key's columns, result,
// cause and reason, which gives the cause of records written without one). The latter fails (nullopt)
// for a name the report does not know.
ReportQuery ReportTotalsQuery();
std::optional<ReportQuery> ReportGroupQuery(const std::string& by);

// One query for the whole report: the columns of every key in by, result and reason, grouped by them
// all. For an engine that adds up in a hash table (PostgreSQL) one pass over the records is the cheapest;
// the groups are as many as those keys' combinations, however many records there are.
std::optional<ReportQuery> ReportCombinedQuery(const std::vector<std::string>& by);

// The columns of the runs table, in RunInfo's order.
extern const char* const kRunColumns[13];

} // namespace ostrel
