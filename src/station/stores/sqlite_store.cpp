#include "station/stores/sqlite_store.h"

#include "station/station_texts.h"
#include "station/stores/sql_schema.h"

#include <mutex>
#include <sqlite3.h>

namespace ostrel {
namespace {

// How long a writer waits for another station's transaction on the same file.
constexpr int kBusyTimeoutMs = 15000;

class Statement {
  public:
    Statement(sqlite3* db, const std::string& sql) {
        rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    void Bind(int index, const std::string& text, bool number = false) {
        if (number && text.empty()) {
            sqlite3_bind_null(stmt_, index);
        } else if (number) {
            sqlite3_bind_int64(stmt_, index, std::stoll(text));
        } else {
            sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
    }
    int Step() { return sqlite3_step(stmt_); }
    std::string Text(int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return text == nullptr ? std::string()
                               : std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
    }
    long long Int(int column) { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_ERROR;
};

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

class SqliteStore : public ResultsStore {
  public:
    explicit SqliteStore(StoreAddress address) : address_(std::move(address)) {}
    ~SqliteStore() override { sqlite3_close(db_); }

    std::string Shown() const override { return address_.shown; }
    bool KeepsCounters() const override { return true; }
    bool Chained() const override { return true; }

    Status Open() override { return OpenAndMigrate(SIZE_MAX); }

    Status OpenAndMigrate(size_t upTo) {
        std::lock_guard lock(mutex_);
        if (sqlite3_open_v2(address_.path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            return Fail("cannot open");
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (Status wal = Exec("PRAGMA journal_mode=WAL"); !wal) {
            return wal;
        }
        if (Status begun = Exec("BEGIN IMMEDIATE"); !begun) {
            return begun;
        }
        Status migrated = Migrate(upTo);
        if (!migrated) {
            (void)Exec("ROLLBACK"); // the failure that led here is the one reported
            return migrated;
        }
        return Exec("COMMIT");
    }

    Status Write(RecordRow row) override {
        std::lock_guard lock(mutex_);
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

    Status WriteRun(const RunInfo& run) override {
        std::lock_guard lock(mutex_);
        std::string sql = "INSERT OR REPLACE INTO runs VALUES (";
        for (size_t i = 0; i < std::size(kRunColumns); ++i) {
            sql += i == 0 ? "?" : ", ?";
        }
        Statement insert(db_, sql + ")");
        if (!insert.ok()) {
            return Fail("cannot write the run record");
        }
        const std::string values[] = {run.runId, run.station,      run.host,        run.operatorName,
                                      run.lot,   run.recipeSha256, run.toolVersion, run.start,
                                      run.end,   run.ended,        run.ports};
        int index = 1;
        for (const auto& value : values) {
            insert.Bind(index++, value);
        }
        insert.Bind(index++, std::to_string(run.passed), true);
        insert.Bind(index, std::to_string(run.failed), true);
        return insert.Step() == SQLITE_DONE ? Status{} : Fail("cannot write the run record");
    }

    Result<uint64_t> DrawCounter(const std::string& pattern, uint64_t first, const std::string& runId,
                                 const std::string& port) override {
        std::lock_guard lock(mutex_);
        if (Status begun = Exec("BEGIN IMMEDIATE"); !begun) {
            return begun.error();
        }
        auto drawn = Draw(pattern, first, runId, port);
        if (!drawn) {
            (void)Exec("ROLLBACK"); // the failure that led here is the one reported
            return drawn;
        }
        if (Status committed = Exec("COMMIT"); !committed) {
            return committed.error();
        }
        return drawn;
    }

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
        return MakeReportFromParts(*totals, parts, by);
    }

    Result<std::vector<RunInfo>> Runs() override {
        std::lock_guard lock(mutex_);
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

  private:
    Status Fail(const std::string& what) {
        return Error{0, address_.path + ": " + what + ": " +
                            (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory")};
    }

    // The rows of one grouped query of the report, each with its count.
    Result<std::vector<RecordRow>> Grouped(const ReportQuery& query, const RecordFilter& filter) {
        std::vector<RecordRow> rows;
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
        return rc == SQLITE_DONE ? Status{} : Fail("cannot read the records");
    }

    Status Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            Error error{0, address_.path + ": " + (message != nullptr ? message : sqlite3_errmsg(db_))};
            sqlite3_free(message);
            return error;
        }
        return {};
    }

    Status Migrate(size_t upTo) {
        if (Status made = Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            !made) {
            return made;
        }
        long long version = 0;
        {
            Statement select(db_, "SELECT max(version) FROM schema_version");
            if (select.ok() && select.Step() == SQLITE_ROW) {
                version = select.Int(0);
            }
        }
        const auto migrations = SchemaMigrations(SqlDialect::Sqlite);
        if (version > static_cast<long long>(migrations.size())) {
            return Error{0, address_.path + ": made by a newer program (schema version " +
                                std::to_string(version) + "; this one knows " +
                                std::to_string(migrations.size()) + ")"};
        }
        for (size_t v = static_cast<size_t>(version); v < migrations.size() && v < upTo; ++v) {
            for (const auto& statement : migrations[v]) {
                if (Status done = Exec(statement); !done) {
                    return done;
                }
            }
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
        Statement insert(db_, sql + ") VALUES (" + marks + ") ON CONFLICT DO NOTHING");
        if (!insert.ok()) {
            return Fail("cannot write the record");
        }
        int index = 1;
        for (size_t i = 0; i + 2 < columns.size(); ++i) {
            const std::string& value = row.Get(columns[i]);
            insert.Bind(index++, value, IsNumberColumn(columns[i]) && (value.empty() || AllDigits(value)));
        }
        insert.Bind(index++, row.prevSha256);
        insert.Bind(index, row.sha256);
        return insert.Step() == SQLITE_DONE ? Status{} : Fail("cannot write the record");
    }

    Result<uint64_t> Draw(const std::string& pattern, uint64_t first, const std::string& runId,
                          const std::string& port) {
        uint64_t value = first;
        {
            Statement select(db_, "SELECT next_value FROM counters WHERE pattern = ?");
            select.Bind(1, pattern);
            if (select.Step() == SQLITE_ROW) {
                value = static_cast<uint64_t>(select.Int(0));
            }
        }
        Statement update(db_, "INSERT OR REPLACE INTO counters VALUES (?, ?)");
        update.Bind(1, pattern);
        update.Bind(2, std::to_string(value + 1), true);
        if (update.Step() != SQLITE_DONE) {
            return Fail("cannot draw a number").error();
        }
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
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

} // namespace

std::unique_ptr<ResultsStore> MakeSqliteStore(const StoreAddress& address) {
    return std::make_unique<SqliteStore>(address);
}

Status MakeOlderSqliteSchema(const std::string& path, size_t versions) {
    StoreAddress address;
    address.kind = StoreAddress::Kind::Sqlite;
    address.path = path;
    address.shown = path;
    SqliteStore store(address);
    return store.OpenAndMigrate(versions);
}

} // namespace ostrel
