/*
 * Implements the PostgreSQL results store over a single libpq connection that every public method
 * guards with one mutex. Opening for writing runs the schema migrations under a transaction-scoped
 * advisory lock; opening for reading only checks that the schema is at the version this program
 * knows, and marks the session read-only. Writes pass through Retried, which runs Transaction once
 * and once more on a fresh connection if the first one dropped, and inside it parameterised
 * statements sent with Exec. Each station's records form a hash chain, extended under a
 * per-station advisory lock. Reads build one filtered SELECT through Select and turn each result
 * row into a record, a group or a run.
 */
#include "station/stores/postgres_store.h"

#include "base/sha256.h"
#include "station/station_texts.h"
#include "station/stores/pg_result.h"
#include "station/stores/sql_schema.h"

#include <algorithm>
#include <cerrno>
#include <libpq-fe.h>
#include <mutex>

namespace ostrel {
namespace {

// Taken while the schema is brought up to date, so that stations starting together migrate once.
constexpr const char* kMigrationLock = "74110036";

// conn_ is null until the first Connect and again after a failed one, and Connect reopens it
// lazily whenever its status is not CONNECTION_OK. readOnly_ is set only by a reading Open and is
// never cleared.
class PostgresStore : public ResultsStore {
  public:
    explicit PostgresStore(StoreAddress address) : address_(std::move(address)) {}
    ~PostgresStore() override { PQfinish(conn_); }

    std::string Shown() const override { return address_.shown; }
    bool KeepsCounters() const override { return true; }
    bool Chained() const override { return true; }

    using ResultsStore::Open;
    // In write mode the schema is migrated to the newest version (SIZE_MAX sets no cap in
    // OpenAndMigrate's loop). In read mode nothing is changed and only the version is compared.
    Status Open(StoreMode mode) override {
        if (mode == StoreMode::Write) {
            return OpenAndMigrate(SIZE_MAX);
        }
        std::lock_guard lock(mutex_);
        // Set before Connect so that a new session also gets default_transaction_read_only in its
        // settings.
        readOnly_ = true;
        if (Status connected = Connect(); !connected) {
            return connected;
        }
        // No DDL, no writes: every transaction of this session is read-only, so a role that may only
        // read (a quality engineer's) runs reports and --verify.
        Query records(Exec("SELECT c.relkind FROM pg_class c WHERE c.oid = to_regclass('records')", {}));
        if (!records.ok()) {
            return Fail("cannot read the schema", records);
        }
        // Zero rows is the missing-table case; the empty-text test also covers a NULL relkind,
        // since Text maps NULL to "".
        if (records.Rows() == 0 || records.Text(0, 0).empty()) {
            return Error{ENOENT, address_.shown + ": no such store (no results tables in the database)"};
        }
        if (records.Text(0, 0) != "r" && records.Text(0, 0) != "p") {
            return Error{EPROTO, address_.shown + ": no results database (its records is no table)"};
        }
        // coalesce gives 0 for an empty schema_version. A missing schema_version table fails the
        // query and is reported through Fail.
        Query version(Exec("SELECT coalesce(max(version), 0) FROM schema_version", {}));
        if (!version.ok()) {
            return Fail("cannot read the schema version", version);
        }
        // An unparseable version counts as 0, which is "older" whenever any migration is known.
        const size_t at = ParseRecordNumber(version.Text(0, 0)).value_or(0);
        const size_t known = SchemaMigrations(SqlDialect::Postgres).size();
        // Example: with 5 known migrations and at = 3, a reader is refused rather than migrating,
        // because its session may not write.
        if (at < known) {
            return Error{EPROTO, address_.shown + ": made by an older program (schema version " +
                                     std::to_string(at) + " of " + std::to_string(known) +
                                     "); a station or `ostrel results push` into it brings it up to date, "
                                     "and reports read it after that"};
        }
        if (at > known) {
            return Error{EPROTO, address_.shown + ": made by a newer program (schema version " +
                                     std::to_string(at) + ")"};
        }
        return {};
    }

    // upTo caps how many versions are applied (MakeOlderPostgresSchema uses it to build an older
    // schema). The whole migration is one transaction, so a failure part-way leaves the version
    // unchanged. The advisory lock is taken first, so a second station reads the version only
    // after the first has committed.
    Status OpenAndMigrate(size_t upTo) {
        std::lock_guard lock(mutex_);
        if (Status connected = Connect(); !connected) {
            return connected;
        }
        return Transaction([&]() -> Status {
            if (Status locked = Run("SELECT pg_advisory_xact_lock(" + std::string(kMigrationLock) + ")");
                !locked) {
                return locked;
            }
            // On an empty database this creates the table, and the version then reads as 0.
            if (Status made = Run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
                !made) {
                return made;
            }
            Query version(Exec("SELECT coalesce(max(version), 0) FROM schema_version", {}));
            if (!version.ok()) {
                return Fail("cannot read the schema version", version);
            }
            const size_t at = ParseRecordNumber(version.Text(0, 0)).value_or(0);
            const auto migrations = SchemaMigrations(SqlDialect::Postgres);
            if (at > migrations.size()) {
                return Error{EPROTO, address_.shown + ": made by a newer program (schema version " +
                                         std::to_string(at) + ")"};
            }
            // migrations[v] brings the schema to version v+1. Example: at = 2 with 5 migrations
            // applies migrations[2..4] and ends at 5; with upTo = 3 only migrations[2] runs,
            // ending at 3.
            for (size_t v = at; v < migrations.size() && v < upTo; ++v) {
                for (const auto& statement : migrations[v]) {
                    if (Status done = Run(statement); !done) {
                        return done;
                    }
                }
                // schema_version holds a single row, rewritten after each version's statements.
                if (Status noted = Run("DELETE FROM schema_version"); !noted) {
                    return noted;
                }
                if (Status noted = Run("INSERT INTO schema_version VALUES (" + std::to_string(v + 1) + ")");
                    !noted) {
                    return noted;
                }
            }
            return {};
        });
    }

    // The row is validated before the lock is taken. Retried wraps the whole transaction, so a
    // retry re-reads the chain's last hash on the new connection.
    Status Write(RecordRow row) override {
        if (Status valid = CheckRecordRow(row); !valid) {
            return valid;
        }
        std::lock_guard lock(mutex_);
        if (readOnly_) {
            return Error{EROFS, address_.shown + ": opened for reading"};
        }
        return Retried([&] {
            return Transaction([&]() -> Status {
                const std::string station = row.Get("station");
                // Serialises writers of one station so that two of them cannot read the same last
                // hash and fork the chain. Stations whose hashtext values collide merely wait for
                // each other.
                Query locked(Exec("SELECT pg_advisory_xact_lock(hashtext($1))", {&station}));
                if (!locked.ok()) {
                    return Fail("cannot write the record", locked);
                }
                // The station's record with the highest id is the previous link; a station's first
                // record gets an empty prevSha256.
                Query last(
                    Exec("SELECT record_sha256 FROM records WHERE station = $1 ORDER BY id DESC LIMIT 1",
                         {&station}));
                if (!last.ok()) {
                    return Fail("cannot write the record", last);
                }
                row.prevSha256 = last.Rows() > 0 ? last.Text(0, 0) : std::string();
                row.sha256 = RowHash(row.prevSha256, row);
                const auto columns = InsertColumns();
                std::string sql = "INSERT INTO records (";
                std::string marks;
                std::vector<const std::string*> values;
                std::vector<std::string> chain = {row.prevSha256, row.sha256};
                // The last two of InsertColumns are the chain columns: names and placeholders
                // cover all columns, values come from the row only for the first size-2, and the
                // chain values follow. Example: with 10 columns, indices 0..7 come from the row
                // and $9 and $10 get prev and sha.
                for (size_t i = 0; i < columns.size(); ++i) {
                    sql += (i == 0 ? "" : ", ") + SqlName(columns[i]);
                    marks += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
                    if (i + 2 < columns.size()) {
                        // A number column is NULL when empty; CheckRecordRow let only numbers through.
                        const std::string& value = row.Get(columns[i]);
                        // A null pointer makes Exec send SQL NULL for that parameter.
                        values.push_back(IsNumberColumn(columns[i]) && value.empty() ? nullptr : &value);
                    }
                }
                values.push_back(&chain[0]);
                values.push_back(&chain[1]);
                Query insert(Exec(
                    sql + ") VALUES (" + marks + ") ON CONFLICT (run_id, port, start) DO NOTHING", values));
                if (!insert.ok()) {
                    return Fail("cannot write the record", insert);
                }
                // The hash computed for a skipped duplicate is not stored anywhere.
                if (insert.Changed() == 0) {
                    return {}; // already there: the chain stays as it is
                }
                // A station's first record inserts records = 1; each later one adds 1 and moves
                // last_sha256. Being in the insert's transaction, the head and the records always
                // commit together.
                Query head(
                    Exec("INSERT INTO chain_heads VALUES ($1, 1, $2) ON CONFLICT (station) DO UPDATE SET "
                         "records = chain_heads.records + 1, last_sha256 = EXCLUDED.last_sha256",
                         {&station, &chain[1]}));
                return head.ok() ? Status{} : Fail("cannot move the chain's head", head);
            });
        });
    }

    // A single upsert, so there is no explicit transaction; a second write of the same run
    // replaces every column but run_id.
    Status WriteRun(const RunInfo& run) override {
        std::lock_guard lock(mutex_);
        if (readOnly_) {
            return Error{EROFS, address_.shown + ": opened for reading"};
        }
        return Retried([&]() -> Status {
            const std::string passed = std::to_string(run.passed);
            const std::string failed = std::to_string(run.failed);
            // The order must match the runs table's columns and kRunColumns, since the INSERT
            // names no columns.
            std::vector<const std::string*> values = {
                &run.runId,        &run.station,     &run.host,  &run.operatorName, &run.lot,
                &run.recipeSha256, &run.toolVersion, &run.start, &run.end,          &run.ended,
                &run.ports,        &passed,          &failed};
            std::string sql = "INSERT INTO runs VALUES (";
            std::string update;
            // Column 0 (run_id, the conflict key) is left out of the update. Example: i = 1 gives
            // "station = EXCLUDED.station" with no comma, and every later column is prefixed with
            // ", ".
            for (size_t i = 0; i < values.size(); ++i) {
                sql += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
                if (i > 0) {
                    update += std::string(i == 1 ? "" : ", ") + SqlName(kRunColumns[i]) + " = EXCLUDED." +
                              SqlName(kRunColumns[i]);
                }
            }
            Query insert(Exec(sql + ") ON CONFLICT (run_id) DO UPDATE SET " + update, values));
            return insert.ok() ? Status{} : Fail("cannot write the run record", insert);
        });
    }

    Result<uint64_t> DrawCounter(const std::string& pattern, uint64_t first, const std::string& runId,
                                 const std::string& port) override {
        std::lock_guard lock(mutex_);
        if (readOnly_) {
            return Error{EROFS, address_.shown + ": opened for reading"};
        }
        uint64_t value = 0;
        const Status drawn = Retried([&] {
            return Transaction([&]() -> Status {
                // The sequence's name comes from the pattern's hash: any pattern, one safe SQL name.
                const std::string sequence = "ostrel_counter_" + Sha256Hex(pattern).substr(0, 16);
                Query locked(Exec("SELECT pg_advisory_xact_lock(hashtext($1))", {&sequence}));
                const std::string start = std::to_string(first);
                // MINVALUE 0 lets first be 0. START WITH applies only when the sequence is
                // created.
                if (Status made = Run("CREATE SEQUENCE IF NOT EXISTS " + sequence + " START WITH " + start +
                                      " MINVALUE 0");
                    !made) {
                    return made;
                }
                Query named(Exec("INSERT INTO counters VALUES ($1, $2) ON CONFLICT DO NOTHING",
                                 {&pattern, &sequence}));
                // A counter behind first moves up to it (setval: the next draw gives first), and never
                // back.
                Query next(Exec("SELECT CASE WHEN last_value < $1::bigint OR (NOT is_called AND last_value < "
                                "$1::bigint) THEN setval('" +
                                    sequence + "', $1::bigint, true) ELSE nextval('" + sequence +
                                    "') END FROM " + sequence,
                                {&start}));
                if (!next.ok()) {
                    return Fail("cannot draw a number", next);
                }
                const std::string text = next.Text(0, 0);
                // An unparseable value reads as 0.
                value = ParseRecordNumber(text).value_or(0);
                // Each draw is logged with its pattern, value, run, port and time in the draw's
                // own transaction. A sequence's advance is not undone by ROLLBACK, so a failed or
                // retried draw skips a number.
                const std::string now = UtcTimestamp();
                Query note(Exec("INSERT INTO counter_draws VALUES ($1, $2, $3, $4, $5)",
                                {&pattern, &text, &runId, &port, &now}));
                return note.ok() ? Status{} : Fail("cannot record the number drawn", note);
            });
        });
        // value is meaningful only when the transaction succeeded.
        if (!drawn) {
            return drawn.error();
        }
        return value;
    }

    // Not retried, and allowed in read mode. Result columns: 0 is id, 1..n-2 are the record's
    // values, n-1 is prev and n is sha. Example: with 10 columns, values come from 1..8, prev from
    // 9 and sha from 10.
    Result<std::vector<RecordRow>> Read(const RecordFilter& filter) override {
        std::lock_guard lock(mutex_);
        const auto columns = InsertColumns();
        std::string select = "SELECT id";
        for (const auto& column : columns) {
            select += ", " + SqlName(column);
        }
        std::vector<RecordRow> rows;
        const Status read = Select(select, filter, " ORDER BY id", [&](const Query& result, int r) {
            RecordRow row;
            row.id = static_cast<long long>(ParseRecordNumber(result.Text(r, 0)).value_or(0));
            for (size_t i = 0; i + 2 < columns.size(); ++i) {
                std::string value = result.Text(r, static_cast<int>(i + 1));
                // Empty and NULL fields are left out of row.values, so only fields that carry a
                // value appear.
                if (!value.empty()) {
                    row.values[columns[i]] = std::move(value);
                }
            }
            row.prevSha256 = result.Text(r, static_cast<int>(columns.size() - 1));
            row.sha256 = result.Text(r, static_cast<int>(columns.size()));
            rows.push_back(std::move(row));
        });
        if (!read) {
            return read.error();
        }
        return rows;
    }

    // One pass: PostgreSQL adds the groups up in a hash table (in parallel workers on a large table), so
    // grouping by all the keys asked for at once costs one scan of the records however many keys there
    // are, and returns only their combinations.
    Result<Report> Summarise(const RecordFilter& filter, const std::vector<std::string>& by) override {
        // An unknown key in by makes ReportCombinedQuery return nothing, and that is reported with
        // code 0, a permanent refusal.
        std::lock_guard lock(mutex_);
        const auto query = ReportCombinedQuery(by);
        if (!query) {
            return Error{0, "the report knows no such group"};
        }
        auto rows = Grouped(*query, filter);
        if (!rows) {
            return rows.error();
        }
        return MakeReport(*rows, by);
    }

    // SELECT * is read by position: columns 0..12 must match both RunInfo's field order and the
    // runs table's.
    Result<std::vector<RunInfo>> Runs() override {
        std::lock_guard lock(mutex_);
        if (Status connected = Connect(); !connected) {
            return connected.error();
        }
        Query select(Exec("SELECT * FROM runs ORDER BY start, run_id", {}));
        if (!select.ok()) {
            return Fail("cannot read the runs", select).error();
        }
        std::vector<RunInfo> runs;
        for (int r = 0; r < select.Rows(); ++r) {
            runs.push_back(RunInfo{select.Text(r, 0), select.Text(r, 1), select.Text(r, 2), select.Text(r, 3),
                                   select.Text(r, 4), select.Text(r, 5), select.Text(r, 6), select.Text(r, 7),
                                   select.Text(r, 8), select.Text(r, 9), select.Text(r, 10),
                                   ParseRecordNumber(select.Text(r, 11)).value_or(0),
                                   ParseRecordNumber(select.Text(r, 12)).value_or(0)});
        }
        return runs;
    }

    // A count that does not parse reads as 0.
    Result<std::vector<ChainHead>> ChainHeads() override {
        std::lock_guard lock(mutex_);
        if (Status connected = Connect(); !connected) {
            return connected.error();
        }
        Query select(Exec("SELECT station, records, last_sha256 FROM chain_heads ORDER BY station", {}));
        if (!select.ok()) {
            return Fail("cannot read the chain heads", select).error();
        }
        std::vector<ChainHead> heads;
        for (int r = 0; r < select.Rows(); ++r) {
            heads.push_back(ChainHead{select.Text(r, 0), ParseRecordNumber(select.Text(r, 1)).value_or(0),
                                      select.Text(r, 2)});
        }
        return heads;
    }

  private:
    // A failed query's error: an outage (the connection, a time-out: ENOTCONN, ETIMEDOUT) or permanent
    // (EACCES for authentication and permission, 0 for the rest), by its SQLSTATE and the connection.
    Status Fail(const std::string& what, const Query& query) const {
        // Read at the time of the failure: a dropped connection yields ENOTCONN whatever the
        // SQLSTATE says.
        const bool connected = conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
        return Error{PgErrorCode(connected, query.State()),
                     address_.shown + ": " + what + ": " + Trimmed(query.Message())};
    }

    // The rows of one grouped query of the report, each with its count.
    Result<std::vector<RecordRow>> Grouped(const ReportQuery& query, const RecordFilter& filter) {
        std::vector<RecordRow> rows;
        // Result columns 0..counted-1 are the group's keys, and column counted holds its count.
        const int counted = static_cast<int>(query.columns.size());
        const Status read = Select(query.select, filter, query.groupBy, [&](const Query& result, int r) {
            RecordRow group;
            for (int i = 0; i < counted; ++i) {
                group.values[query.columns[static_cast<size_t>(i)]] = result.Text(r, i);
            }
            group.count = ParseRecordNumber(result.Text(r, counted)).value_or(0);
            rows.push_back(std::move(group));
        });
        if (!read) {
            return read.error();
        }
        return rows;
    }

    // Runs select with filter's conditions and then suffix, calling each(result, row) for every row.
    template <typename Each>
    Status Select(const std::string& select, const RecordFilter& filter, const std::string& suffix,
                  Each each) {
        if (Status connected = Connect(); !connected) {
            return connected;
        }
        // "WHERE true" lets every condition begin with AND. Placeholders are numbered after each
        // push. Example: with lot and serial set, the SQL gets "lot = $1" and "serial = $2". since
        // is inclusive and until exclusive.
        std::string sql = select + " FROM records WHERE true";
        std::vector<const std::string*> args;
        const std::pair<const std::string*, const char*> conditions[] = {
            {&filter.lot, " AND lot = $"},
            {&filter.station, " AND station = $"},
            {&filter.serial, " AND serial = $"},
            {&filter.since, " AND start >= $"},
            {&filter.until, " AND start < $"}};
        for (const auto& [value, condition] : conditions) {
            if (!value->empty()) {
                args.push_back(value);
                sql += condition + std::to_string(args.size());
            }
        }
        Query result(Exec(sql + suffix, args));
        if (!result.ok()) {
            return Fail("cannot read the records", result);
        }
        for (int r = 0; r < result.Rows(); ++r) {
            each(result, r);
        }
        return {};
    }

    // A live connection is reused. Otherwise the old handle is freed and a new one is opened with
    // its session settings.
    Status Connect() {
        if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) {
            return {};
        }
        PQfinish(conn_);
        // Ours first: the address's own settings (expanded from dbname) override them. Keepalives, so
        // that a server gone silent (a pulled cable) fails the call instead of hanging it.
        const std::string timeout = std::to_string(kStoreLimits.connectSeconds);
        const std::string idle = std::to_string(kStoreLimits.keepaliveIdleSeconds);
        const std::string interval = std::to_string(kStoreLimits.keepaliveIntervalSeconds);
        const std::string count = std::to_string(kStoreLimits.keepaliveCount);
        // keys and values are parallel arrays, both ending in nullptr, and must keep the same
        // order.
        const char* keys[] = {
            "connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
            "dbname",          nullptr};
        const char* values[] = {timeout.c_str(),  "1",           idle.c_str(),
                                interval.c_str(), count.c_str(), address_.conninfo.c_str(),
                                nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
            // conn_ is null only when libpq could not allocate the connection.
            const std::string why = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
            const int code =
                PgConnectErrorCode(conn_ != nullptr && PQconnectionNeedsPassword(conn_) != 0, why);
            PQfinish(conn_);
            conn_ = nullptr;
            return Error{code, address_.shown + ": cannot connect: " + Trimmed(why)};
        }
        // Every statement and lock wait bounded; a reader's session writes nothing.
        const std::string settings = "SET client_min_messages TO warning; SET statement_timeout = " +
                                     std::to_string(kStoreLimits.statementMs) +
                                     "; SET lock_timeout = " + std::to_string(kStoreLimits.lockWaitMs) +
                                     (readOnly_ ? "; SET default_transaction_read_only = on" : "");
        // PQexec rather than Exec: PQexecParams takes only one statement, while this string holds
        // several separated by semicolons.
        Query set(PQexec(conn_, settings.c_str()));
        if (!set.ok()) {
            return Fail("cannot set up the session", set);
        }
        return {};
    }

    // The strings that args points to must outlive the call. Every parameter is sent as text with
    // its type left to the server, and a null entry becomes SQL NULL.
    PGresult* Exec(const std::string& sql, const std::vector<const std::string*>& args) {
        std::vector<const char*> values;
        for (const auto* arg : args) {
            values.push_back(arg == nullptr ? nullptr : arg->c_str());
        }
        return PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                            nullptr, nullptr, 0);
    }

    // For statements that take no parameters.
    Status Run(const std::string& sql) {
        Query query(Exec(sql, {}));
        return query.ok() ? Status{} : Fail("cannot update the schema", query);
    }

    // On failure the ROLLBACK's own result is ignored and the body's error is returned. A failed
    // COMMIT is reported through Fail.
    template <typename Body> Status Transaction(Body body) {
        if (Status begun = Run("BEGIN"); !begun) {
            return begun;
        }
        Status done = body();
        if (!done) {
            Query rolled(PQexec(conn_, "ROLLBACK"));
            return done;
        }
        Query committed(PQexec(conn_, "COMMIT"));
        return committed.ok() ? Status{} : Fail("cannot commit", committed);
    }

    // body on a live connection; once more on a new one when the connection was lost on the way (a
    // restarted server), so that one lost connection costs no record.
    template <typename Body> Status Retried(Body body) {
        // Retries only once, and only when the connection's status is no longer OK after the
        // failure; a refusal on a live connection is returned as it is. body therefore runs twice
        // at most and must be repeatable.
        if (Status connected = Connect(); !connected) {
            return connected;
        }
        Status done = body();
        if (!done && PQstatus(conn_) != CONNECTION_OK) {
            if (Status connected = Connect(); !connected) {
                return connected;
            }
            done = body();
        }
        return done;
    }

    StoreAddress address_;
    std::mutex mutex_;
    PGconn* conn_ = nullptr;
    bool readOnly_ = false;
};

} // namespace

// The store is returned unopened; its caller must call Open before using it.
std::unique_ptr<ResultsStore> MakePostgresStore(const StoreAddress& address) {
    return std::make_unique<PostgresStore>(address);
}

// shown is the connection text, so messages name it. The store and its connection are freed when
// the function returns.
Status MakeOlderPostgresSchema(const std::string& conninfo, size_t versions) {
    StoreAddress address;
    address.kind = StoreAddress::Kind::Postgres;
    address.conninfo = conninfo;
    address.shown = conninfo;
    PostgresStore store(address);
    return store.OpenAndMigrate(versions);
}

} // namespace ostrel
