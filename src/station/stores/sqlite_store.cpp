/*
 * Keeps a station's results in one SQLite file, opened either for writing or read-only. Opening
 * for writing creates the file, sets WAL and full sync, and runs any pending schema migrations in
 * one immediate transaction. Opening read-only requires the file to exist and to be at exactly
 * this program's schema version. Every call takes the instance's mutex, and each write runs in a
 * BEGIN IMMEDIATE transaction that is rolled back on failure, keeping the first error. Records are
 * hash-chained per station, and chain_heads moves in the same transaction as the insert. Each
 * statement gets a deadline checked by a progress handler, and Fail maps engine errors to errno
 * codes.
 */
#include "station/stores/sqlite_store.h"

#include "station/station_texts.h"
#include "station/stores/sql_schema.h"
#include "station/stores/sqlite_statement.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sqlite3.h>

namespace ostrel {
namespace {

// How often (in virtual machine steps) a running statement looks at its deadline.
constexpr int kProgressSteps = 10000;
// The tables a results database holds; each must be a table (a view of the same name could make any
// query of a reader run without end).
constexpr const char* kTables[] = {"schema_version", "records",  "runs",
                                   "chain_heads",    "counters", "counter_draws"};

class SqliteStore : public ResultsStore {
  public:
    // Only stores the address; no file is touched until Open.
    explicit SqliteStore(StoreAddress address) : address_(std::move(address)) {}
    // sqlite3_close on a null handle does nothing, so a store that was never opened is destroyed
    // without harm; every Statement is a scoped local and is already finalized here.
    ~SqliteStore() override { sqlite3_close(db_); }

    std::string Shown() const override { return address_.shown; }
    bool KeepsCounters() const override { return true; }
    bool Chained() const override { return true; }

    using ResultsStore::Open;
    // Write mode returns before the lock is taken because OpenAndMigrate takes the same
    // non-recursive mutex itself; SIZE_MAX lets it run every known migration.
    Status Open(StoreMode mode) override {
        if (mode == StoreMode::Write) {
            return OpenAndMigrate(SIZE_MAX);
        }
        std::lock_guard lock(mutex_);
        readOnly_ = true;
        std::error_code ec;
        // The explicit check gives a missing file its own ENOENT message, since a read-only open
        // never creates one.
        if (!std::filesystem::exists(address_.path, ec)) {
            return Error{ENOENT, address_.path + ": no such store (no such file)"};
        }
        // Read-only: the file is never created, and nothing in it is written or migrated.
        if (sqlite3_open_v2(address_.path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            return Fail("cannot open");
        }
        Bound();
        if (Status tables = CheckTables(); !tables) {
            return tables;
        }
        // A file with no schema_version table fails here as ENOENT, because preparing the select
        // fails.
        auto version = SchemaVersion();
        if (!version) {
            return version.error();
        }
        const size_t known = SchemaMigrations(SqlDialect::Sqlite).size();
        // With four migrations known, a file at version 3 is refused as "3 of 4"; readers never
        // migrate, so only a writer can bring it up to date.
        if (*version < known) {
            return Error{EPROTO, address_.path + ": made by an older program (schema version " +
                                     std::to_string(*version) + " of " + std::to_string(known) +
                                     "); a station or `ostrel results push` into it brings it up to date, "
                                     "and reports read it after that"};
        }
        // Equal passes, and a higher version is refused as newer.
        return CheckNotNewer(*version);
    }

    // upTo caps how many migrations run in total, not how many new ones: MakeOlderSqliteSchema
    // passes a small number to leave a file at an older version. readOnly_ stays false.
    Status OpenAndMigrate(size_t upTo) {
        std::lock_guard lock(mutex_);
        if (sqlite3_open_v2(address_.path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            return Fail("cannot open");
        }
        Bound();
        // WAL lets readers keep reading the file while a writer commits.
        if (Status wal = Exec("PRAGMA journal_mode=WAL"); !wal) {
            return wal;
        }
        // Every commit on the disk before the call returns, WAL or not.
        if (Status full = Exec("PRAGMA synchronous=FULL"); !full) {
            return full;
        }
        if (Status tables = CheckTables(); !tables) {
            return tables;
        }
        // The immediate transaction takes the write lock before the version is read. Two programs
        // opening the same new file therefore cannot both migrate: the second waits up to the busy
        // timeout and then starts from the version the first noted.
        if (Status begun = Exec("BEGIN IMMEDIATE"); !begun) {
            return begun;
        }
        // All pending migrations commit together or none do.
        Status migrated = Migrate(upTo);
        if (!migrated) {
            (void)Exec("ROLLBACK"); // the failure that led here is the one reported
            return migrated;
        }
        return Exec("COMMIT");
    }

    // The row is validated before the lock is taken. The transaction keeps reading the station's
    // last hash and inserting the row atomic, even against other processes.
    Status Write(RecordRow row) override {
        if (Status valid = CheckRecordRow(row); !valid) {
            return valid;
        }
        std::lock_guard lock(mutex_);
        if (readOnly_) {
            return Error{EROFS, address_.path + ": opened for reading"};
        }
        if (Status begun = Exec("BEGIN IMMEDIATE"); !begun) {
            return begun;
        }
        Status written = Insert(row);
        if (!written) {
            (void)Exec("ROLLBACK"); // the failure that led here is the one reported
            return written;
        }
        return Exec("COMMIT");
    }

    // INSERT OR REPLACE is keyed on run_id, the primary key, so writing a run again replaces its
    // row. It is a single statement, so it commits on its own.
    Status WriteRun(const RunInfo& run) override {
        std::lock_guard lock(mutex_);
        if (readOnly_) {
            return Error{EROFS, address_.path + ": opened for reading"};
        }
        std::string sql = "INSERT OR REPLACE INTO runs VALUES (";
        for (size_t i = 0; i < std::size(kRunColumns); ++i) {
            sql += i == 0 ? "?" : ", ?";
        }
        Statement insert(db_, sql + ")");
        if (!insert.ok()) {
            return Fail("cannot write the run record");
        }
        // The values follow kRunColumns' order: 11 text columns, then passed and failed.
        const std::string values[] = {run.runId, run.station,      run.host,        run.operatorName,
                                      run.lot,   run.recipeSha256, run.toolVersion, run.start,
                                      run.end,   run.ended,        run.ports};
        int index = 1;
        for (const auto& value : values) {
            insert.Bind(index++, value);
        }
        // The two totals go through Bind's number path, so they are stored as integers.
        insert.Bind(index++, std::to_string(run.passed), true);
        insert.Bind(index, std::to_string(run.failed), true);
        return insert.Step() == SQLITE_DONE ? Status{} : Fail("cannot write the run record");
    }

    Result<uint64_t> DrawCounter(const std::string& pattern, uint64_t first, const std::string& runId,
                                 const std::string& port) override {
        std::lock_guard lock(mutex_);
        if (readOnly_) {
            return Error{EROFS, address_.path + ": opened for reading"};
        }
        // Reading the counter and moving it happen in one transaction, so two processes never draw
        // the same number.
        if (Status begun = Exec("BEGIN IMMEDIATE"); !begun) {
            return begun.error();
        }
        auto drawn = Draw(pattern, first, runId, port);
        if (!drawn) {
            (void)Exec("ROLLBACK"); // the failure that led here is the one reported
            return drawn;
        }
        // If the commit fails, the drawn value is not returned, so a caller never uses a number
        // the database did not keep.
        if (Status committed = Exec("COMMIT"); !committed) {
            return committed.error();
        }
        return drawn;
    }

    // InsertColumns gives the record columns plus prev_sha256 and record_sha256, and id is
    // selected first. Record column i is therefore at result index i+1. With N record columns, the
    // previous hash is at N+1 and the record's hash at N+2.
    Result<std::vector<RecordRow>> Read(const RecordFilter& filter) override {
        std::lock_guard lock(mutex_);
        std::string select = "SELECT id";
        const auto columns = InsertColumns();
        for (const auto& column : columns) {
            select += ", " + SqlName(column);
        }
        std::vector<RecordRow> rows;
        const Status read = Select(select, filter, " ORDER BY id", [&](Statement& row) {
            RecordRow record;
            record.id = row.Int(0);
            for (size_t i = 0; i + 2 < columns.size(); ++i) {
                std::string value = row.Text(static_cast<int>(i + 1));
                // An empty value, including a NULL number that Text returns as "", is left out of
                // the map, so it reads back as absent.
                if (!value.empty()) {
                    record.values[columns[i]] = std::move(value);
                }
            }
            record.prevSha256 = row.Text(static_cast<int>(columns.size() - 1));
            record.sha256 = row.Text(static_cast<int>(columns.size()));
            rows.push_back(std::move(record));
        });
        if (!read) {
            return read.error();
        }
        return rows;
    }

    // SQLite groups by sorting unless an index gives the rows in the group's order: one query per key,
    // each reading the index of schema version 3 that covers that key and the result, and one for the
    // totals and reasons. Each reads an index in order and sorts nothing.
    Result<Report> Summarise(const RecordFilter& filter, const std::vector<std::string>& by) override {
        // Totals are read before any group, and an unknown group name fails with code 0, a
        // permanent error.
        std::lock_guard lock(mutex_);
        auto totals = Grouped(ReportTotalsQuery(), filter);
        if (!totals) {
            return totals.error();
        }
        std::vector<std::vector<RecordRow>> parts;
        for (const auto& name : by) {
            const auto query = ReportGroupQuery(name);
            if (!query) {
                return Error{0, "no report group named " + name};
            }
            auto part = Grouped(*query, filter);
            if (!part) {
                return part.error();
            }
            parts.push_back(std::move(*part));
        }
        // MakeReportFromParts joins the separate grouped results into one report.
        return MakeReportFromParts(*totals, parts, by);
    }

    Result<std::vector<RunInfo>> Runs() override {
        std::lock_guard lock(mutex_);
        Arm();
        // SELECT * relies on the runs table's column order, which SchemaMigrations creates in
        // kRunColumns' order and which the RunInfo fields follow.
        Statement select(db_, "SELECT * FROM runs ORDER BY start, run_id");
        if (!select.ok()) {
            return Fail("cannot read the runs").error();
        }
        std::vector<RunInfo> runs;
        while (select.Step() == SQLITE_ROW) {
            RunInfo run{select.Text(0),
                        select.Text(1),
                        select.Text(2),
                        select.Text(3),
                        select.Text(4),
                        select.Text(5),
                        select.Text(6),
                        select.Text(7),
                        select.Text(8),
                        select.Text(9),
                        select.Text(10),
                        static_cast<uint64_t>(select.Int(11)),
                        static_cast<uint64_t>(select.Int(12))};
            runs.push_back(std::move(run));
        }
        return runs;
    }

    Result<std::vector<ChainHead>> ChainHeads() override {
        std::lock_guard lock(mutex_);
        Statement select(db_, "SELECT station, records, last_sha256 FROM chain_heads ORDER BY station");
        if (!select.ok()) {
            return Fail("cannot read the chain heads").error();
        }
        std::vector<ChainHead> heads;
        int rc = SQLITE_ROW;
        // Any step result other than a row or done returns an error instead of a partial list.
        while ((rc = select.Step()) == SQLITE_ROW) {
            heads.push_back(ChainHead{select.Text(0), static_cast<uint64_t>(select.Int(1)), select.Text(2)});
        }
        if (rc != SQLITE_DONE) {
            return Fail("cannot read the chain heads").error();
        }
        return heads;
    }

  private:
    // A database busy past its time-out, or a statement past its deadline, is an outage; anything else
    // the engine refuses is permanent.
    Status Fail(const std::string& what) {
        // Masking with 0xFF turns an extended code into its primary one, so SQLITE_BUSY_SNAPSHOT
        // counts as SQLITE_BUSY and becomes ETIMEDOUT. With no handle at all, the cause is
        // reported as out of memory.
        const int rc = db_ != nullptr ? sqlite3_errcode(db_) & 0xFF : SQLITE_NOMEM;
        const int code = rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_INTERRUPT ? ETIMEDOUT
                         : rc == SQLITE_CANTOPEN                                            ? ENOENT
                         : rc == SQLITE_PERM || rc == SQLITE_READONLY                       ? EACCES
                                                                                            : 0;
        return Error{code, address_.path + ": " + what + ": " +
                               (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory")};
    }

    // Every call bounded: a writer's lock waited for at most its time-out, a statement interrupted past
    // its deadline.
    void Bound() {
        sqlite3_busy_timeout(db_, kStoreLimits.lockWaitMs);
        // Every kProgressSteps steps, the handler compares the clock with this instance's
        // deadline_. A nonzero return interrupts the statement, which fails with SQLITE_INTERRUPT,
        // and Fail reports that as ETIMEDOUT.
        sqlite3_progress_handler(
            db_, kProgressSteps,
            [](void* self) -> int {
                return std::chrono::steady_clock::now() > static_cast<SqliteStore*>(self)->deadline_ ? 1 : 0;
            },
            this);
    }
    // Called before each statement runs.
    void Arm() {
        // deadline_ starts at the time_point maximum, so before the first Arm the handler never
        // interrupts.
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStoreLimits.statementMs);
    }

    // Each table of a results database that is there is a table, not a view or anything else.
    Status CheckTables() {
        // A name missing from sqlite_master passes, since there is no row; only a name present as
        // something other than a table is refused.
        for (const char* table : kTables) {
            Statement select(db_, "SELECT type FROM sqlite_master WHERE name = ?");
            if (!select.ok()) {
                return Fail("cannot read the schema");
            }
            select.Bind(1, table);
            if (select.Step() == SQLITE_ROW && select.Text(0) != "table") {
                return Error{EPROTO, address_.path + ": no results database (its " + table + " is a " +
                                         select.Text(0) + ", not a table)"};
            }
        }
        return {};
    }

    Result<size_t> SchemaVersion() {
        Arm();
        Statement select(db_, "SELECT max(version) FROM schema_version");
        if (!select.ok()) {
            return Error{ENOENT, address_.path + ": no such store (no results tables in it)"};
        }
        if (select.Step() != SQLITE_ROW) {
            return Fail("cannot read the schema version").error();
        }
        // max() over an empty table is NULL, which reads as 0, so a freshly created schema_version
        // means version 0 and every migration runs.
        const long long version = select.Int(0);
        return static_cast<size_t>(version < 0 ? 0 : version);
    }

    Status CheckNotNewer(size_t version) {
        const size_t known = SchemaMigrations(SqlDialect::Sqlite).size();
        if (version > known) {
            return Error{EPROTO, address_.path + ": made by a newer program (schema version " +
                                     std::to_string(version) + "; this one knows " + std::to_string(known) +
                                     ")"};
        }
        return {};
    }

    // The rows of one grouped query of the report, each with its count.
    Result<std::vector<RecordRow>> Grouped(const ReportQuery& query, const RecordFilter& filter) {
        std::vector<RecordRow> rows;
        // The count is the column after the grouped ones. The totals query groups three columns,
        // so its count is at index 3. Unlike Read, empty values are stored here.
        const int counted = static_cast<int>(query.columns.size());
        const Status read = Select(query.select, filter, query.groupBy, [&](Statement& row) {
            RecordRow group;
            for (int i = 0; i < counted; ++i) {
                group.values[query.columns[static_cast<size_t>(i)]] = row.Text(i);
            }
            group.count = static_cast<uint64_t>(row.Int(counted));
            rows.push_back(std::move(group));
        });
        if (!read) {
            return read.error();
        }
        return rows;
    }

    // Runs select with filter's conditions and then suffix, calling each(row) for every row.
    template <typename Each>
    Status Select(const std::string& select, const RecordFilter& filter, const std::string& suffix,
                  Each each) {
        // WHERE 1=1 lets every condition be appended with AND. The filter's values are bound as
        // parameters in the same order as their placeholders, never spliced into the text.
        std::string sql = select + " FROM records WHERE 1=1";
        std::vector<std::string> args;
        const std::pair<const std::string*, const char*> conditions[] = {
            {&filter.lot, " AND lot = ?"},
            {&filter.station, " AND station = ?"},
            {&filter.serial, " AND serial = ?"},
            {&filter.since, " AND start >= ?"},
            {&filter.until, " AND start < ?"}};
        for (const auto& [value, condition] : conditions) {
            if (!value->empty()) {
                sql += condition;
                args.push_back(*value);
            }
        }
        Arm();
        Statement query(db_, sql + suffix);
        if (!query.ok()) {
            return Fail("cannot read the records");
        }
        for (size_t i = 0; i < args.size(); ++i) {
            query.Bind(static_cast<int>(i + 1), args[i]);
        }
        int rc = SQLITE_ROW;
        while ((rc = query.Step()) == SQLITE_ROW) {
            each(query);
        }
        // Anything but done after the last row, including an interrupt at the deadline, is
        // reported as a failure.
        return rc == SQLITE_DONE ? Status{} : Fail("cannot read the records");
    }

    Status Exec(const std::string& sql) {
        Arm();
        char* message = nullptr;
        // sqlite3_exec runs every statement in sql, which Migrate relies on to delete and insert
        // in one call. The message it allocates is freed with sqlite3_free.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            Error error{0, address_.path + ": " + (message != nullptr ? message : sqlite3_errmsg(db_))};
            sqlite3_free(message);
            return error;
        }
        return {};
    }

    Status Migrate(size_t upTo) {
        // Creating schema_version when it is missing makes a new file start at version 0.
        if (Status made = Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            !made) {
            return made;
        }
        auto version = SchemaVersion();
        if (!version) {
            return version.error();
        }
        if (Status known = CheckNotNewer(*version); !known) {
            return known;
        }
        const auto migrations = SchemaMigrations(SqlDialect::Sqlite);
        // The loop starts at the stored version and stops at the known count or at upTo. With four
        // migrations, a file at version 1 runs migrations 1 to 3, noting 2, 3 and 4. From version
        // 0 with upTo 2, it runs migrations 0 and 1 and stops at version 2.
        for (size_t v = *version; v < migrations.size() && v < upTo; ++v) {
            for (const auto& statement : migrations[v]) {
                if (Status done = Exec(statement); !done) {
                    return done;
                }
            }
            // The version is noted after each migration by deleting and inserting, so the table
            // holds one row. It all runs in the caller's transaction, so a failure rolls the notes
            // back too.
            if (Status noted = Exec("DELETE FROM schema_version; INSERT INTO schema_version VALUES (" +
                                    std::to_string(v + 1) + ")");
                !noted) {
                return noted;
            }
        }
        return {};
    }

    Status Insert(RecordRow& row) {
        {
            // The previous hash is that of the station's highest-id record, or empty for its first
            // record. It is read inside the caller's transaction, so no other writer can append in
            // between.
            Statement last(db_,
                           "SELECT record_sha256 FROM records WHERE station = ? ORDER BY id DESC LIMIT 1");
            last.Bind(1, row.Get("station"));
            row.prevSha256 = last.Step() == SQLITE_ROW ? last.Text(0) : std::string();
        }
        row.sha256 = RowHash(row.prevSha256, row);
        const auto columns = InsertColumns();
        std::string sql = "INSERT INTO records (";
        std::string marks;
        for (const auto& column : columns) {
            sql += (marks.empty() ? "" : ", ") + SqlName(column);
            marks += marks.empty() ? "?" : ", ?";
        }
        // DO NOTHING applies to the records table's UNIQUE (run_id, port, start), so a repeated
        // record is skipped without error.
        Statement insert(db_, sql + ") VALUES (" + marks + ") ON CONFLICT DO NOTHING");
        if (!insert.ok()) {
            return Fail("cannot write the record");
        }
        int index = 1;
        for (size_t i = 0; i + 2 < columns.size(); ++i) {
            insert.Bind(index++, row.Get(columns[i]), IsNumberColumn(columns[i]));
        }
        insert.Bind(index++, row.prevSha256);
        insert.Bind(index, row.sha256);
        if (insert.Step() != SQLITE_DONE) {
            return Fail("cannot write the record");
        }
        // A skipped duplicate changes no row. Its computed hash is dropped and chain_heads is left
        // unmoved, so the head always matches the stored chain.
        if (sqlite3_changes(db_) == 0) {
            return {}; // already there: the chain stays as it is
        }
        // The first record of a station creates its head with a count of 1. Each later record adds
        // 1 and takes the new hash from excluded.
        Statement head(db_, "INSERT INTO chain_heads VALUES (?, 1, ?) ON CONFLICT (station) DO UPDATE SET "
                            "records = records + 1, last_sha256 = excluded.last_sha256");
        head.Bind(1, row.Get("station"));
        head.Bind(2, row.sha256);
        return head.ok() && head.Step() == SQLITE_DONE ? Status{} : Fail("cannot move the chain's head");
    }

    Result<uint64_t> Draw(const std::string& pattern, uint64_t first, const std::string& runId,
                          const std::string& port) {
        uint64_t value = first;
        {
            Statement select(db_, "SELECT next_value FROM counters WHERE pattern = ?");
            select.Bind(1, pattern);
            if (select.Step() == SQLITE_ROW) {
                // The draw is the larger of first and the stored next value. With first 100 and a
                // stored 57, it draws 100 and stores 101; with a stored 205, it draws 205 and
                // stores 206.
                value = std::max(value, static_cast<uint64_t>(select.Int(0)));
            }
        }
        Statement update(db_, "INSERT OR REPLACE INTO counters VALUES (?, ?)");
        update.Bind(1, pattern);
        update.Bind(2, std::to_string(value + 1), true);
        if (update.Step() != SQLITE_DONE) {
            return Fail("cannot draw a number").error();
        }
        // counter_draws' primary key (pattern, value) makes a value drawn twice fail here, which
        // rolls back the counter's move as well.
        Statement note(db_, "INSERT INTO counter_draws VALUES (?, ?, ?, ?, ?)");
        note.Bind(1, pattern);
        note.Bind(2, std::to_string(value), true);
        note.Bind(3, runId);
        note.Bind(4, port);
        note.Bind(5, UtcTimestamp());
        if (note.Step() != SQLITE_DONE) {
            return Fail("cannot record the number drawn").error();
        }
        return value;
    }

    StoreAddress address_;
    // Serialises every call on this instance, including the progress handler's use of deadline_
    // through Arm.
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    // Set only by the read-only Open; it makes every write method return EROFS.
    bool readOnly_ = false;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

} // namespace

std::unique_ptr<ResultsStore> MakeSqliteStore(const StoreAddress& address) {
    return std::make_unique<SqliteStore>(address);
}

// Leaves the file at the given version: the store migrates only that many versions, and the file
// is closed when store goes out of scope at the return.
Status MakeOlderSqliteSchema(const std::string& path, size_t versions) {
    StoreAddress address;
    address.kind = StoreAddress::Kind::Sqlite;
    address.path = path;
    address.shown = path;
    SqliteStore store(address);
    return store.OpenAndMigrate(versions);
}

} // namespace ostrel
