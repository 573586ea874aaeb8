#include "station/stores/postgres_store.h"

#include "base/sha256.h"
#include "station/station_texts.h"
#include "station/stores/sql_schema.h"

#include <cerrno>
#include <libpq-fe.h>
#include <mutex>

namespace ostrel {
namespace {

// A connection attempt that gets no answer gives up after this long (unless the address says otherwise),
// so that a station whose server is away spools its records instead of hanging.
constexpr const char* kConnectTimeoutSeconds = "10";
// Taken while the schema is brought up to date, so that stations starting together migrate once.
constexpr const char* kMigrationLock = "74110036";

class Query {
  public:
    explicit Query(PGresult* result) : result_(result) {}
    ~Query() { PQclear(result_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    bool ok() const {
        const auto status = PQresultStatus(result_);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }
    int Rows() const { return PQntuples(result_); }
    std::string Text(int row, int column) const {
        return PQgetisnull(result_, row, column) ? std::string()
                                                 : std::string(PQgetvalue(result_, row, column));
    }
    std::string Message() const { return PQresultErrorMessage(result_); }

  private:
    PGresult* result_;
};

// libpq's message on one line: its lines (and the tab that starts a hint) joined with blanks, so that
// it fits a reader's line and a log line.
std::string Trimmed(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n' || c == '\t' || c == '\r') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

// Whether a failed connection's message is the server's own refusal (its severity and two blanks, as
// libpq quotes a server's error: "FATAL:  password authentication failed"), not a server out of reach.
// A server that is starting, shutting down or full refuses only for now.
bool ServerRefused(const std::string& message) {
    if (message.find(":  ") == std::string::npos) {
        return false;
    }
    for (const char* passing : {"the database system is", "too many clients", "remaining connection slots"}) {
        if (message.find(passing) != std::string::npos) {
            return false;
        }
    }
    return true;
}

class PostgresStore : public ResultsStore {
  public:
    explicit PostgresStore(StoreAddress address) : address_(std::move(address)) {}
    ~PostgresStore() override { PQfinish(conn_); }

    std::string Shown() const override { return address_.shown; }
    bool KeepsCounters() const override { return true; }
    bool Chained() const override { return true; }

    Status Open() override { return OpenAndMigrate(SIZE_MAX); }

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
            if (Status made = Run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
                !made) {
                return made;
            }
            Query version(Exec("SELECT coalesce(max(version), 0) FROM schema_version", {}));
            if (!version.ok()) {
                return Fail("cannot read the schema version", version.Message());
            }
            const size_t at = std::stoul(version.Text(0, 0));
            const auto migrations = SchemaMigrations(SqlDialect::Postgres);
            if (at > migrations.size()) {
                return Error{0, address_.shown + ": made by a newer program (schema version " +
                                    std::to_string(at) + ")"};
            }
            for (size_t v = at; v < migrations.size() && v < upTo; ++v) {
                for (const auto& statement : migrations[v]) {
                    if (Status done = Run(statement); !done) {
                        return done;
                    }
                }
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

    Status Write(RecordRow row) override {
        std::lock_guard lock(mutex_);
        return Retried([&] {
            return Transaction([&]() -> Status {
                const std::string station = row.Get("station");
                Query locked(Exec("SELECT pg_advisory_xact_lock(hashtext($1))", {&station}));
                if (!locked.ok()) {
                    return Fail("cannot write the record", locked.Message());
                }
                Query last(
                    Exec("SELECT record_sha256 FROM records WHERE station = $1 ORDER BY id DESC LIMIT 1",
                         {&station}));
                if (!last.ok()) {
                    return Fail("cannot write the record", last.Message());
                }
                row.prevSha256 = last.Rows() > 0 ? last.Text(0, 0) : std::string();
                row.sha256 = RowHash(row.prevSha256, row);
                const auto columns = InsertColumns();
                std::string sql = "INSERT INTO records (";
                std::string marks;
                std::vector<const std::string*> values;
                std::vector<std::string> chain = {row.prevSha256, row.sha256};
                for (size_t i = 0; i < columns.size(); ++i) {
                    sql += (i == 0 ? "" : ", ") + SqlName(columns[i]);
                    marks += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
                    if (i + 2 < columns.size()) {
                        const std::string& value = row.Get(columns[i]);
                        const bool number = IsNumberColumn(columns[i]);
                        values.push_back(number && (value.empty() || value.find_first_not_of("0123456789") !=
                                                                         std::string::npos)
                                             ? nullptr
                                             : &value);
                    }
                }
                values.push_back(&chain[0]);
                values.push_back(&chain[1]);
                Query insert(Exec(
                    sql + ") VALUES (" + marks + ") ON CONFLICT (run_id, port, start) DO NOTHING", values));
                return insert.ok() ? Status{} : Fail("cannot write the record", insert.Message());
            });
        });
    }

    Status WriteRun(const RunInfo& run) override {
        std::lock_guard lock(mutex_);
        return Retried([&]() -> Status {
            const std::string passed = std::to_string(run.passed);
            const std::string failed = std::to_string(run.failed);
            std::vector<const std::string*> values = {
                &run.runId,        &run.station,     &run.host,  &run.operatorName, &run.lot,
                &run.recipeSha256, &run.toolVersion, &run.start, &run.end,          &run.ended,
                &run.ports,        &passed,          &failed};
            std::string sql = "INSERT INTO runs VALUES (";
            std::string update;
            for (size_t i = 0; i < values.size(); ++i) {
                sql += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
                if (i > 0) {
                    update += std::string(i == 1 ? "" : ", ") + SqlName(kRunColumns[i]) + " = EXCLUDED." +
                              SqlName(kRunColumns[i]);
                }
            }
            Query insert(Exec(sql + ") ON CONFLICT (run_id) DO UPDATE SET " + update, values));
            return insert.ok() ? Status{} : Fail("cannot write the run record", insert.Message());
        });
    }

    Result<uint64_t> DrawCounter(const std::string& pattern, uint64_t first, const std::string& runId,
                                 const std::string& port) override {
        std::lock_guard lock(mutex_);
        uint64_t value = 0;
        const Status drawn = Retried([&] {
            return Transaction([&]() -> Status {
                // The sequence's name comes from the pattern's hash: any pattern, one safe SQL name.
                const std::string sequence = "ostrel_counter_" + Sha256Hex(pattern).substr(0, 16);
                Query locked(Exec("SELECT pg_advisory_xact_lock(hashtext($1))", {&sequence}));
                const std::string start = std::to_string(first);
                if (Status made = Run("CREATE SEQUENCE IF NOT EXISTS " + sequence + " START WITH " + start +
                                      " MINVALUE 0");
                    !made) {
                    return made;
                }
                Query named(Exec("INSERT INTO counters VALUES ($1, $2) ON CONFLICT DO NOTHING",
                                 {&pattern, &sequence}));
                Query next(Exec("SELECT nextval('" + sequence + "')", {}));
                if (!next.ok()) {
                    return Fail("cannot draw a number", next.Message());
                }
                const std::string text = next.Text(0, 0);
                value = std::stoull(text);
                const std::string now = UtcTimestamp();
                Query note(Exec("INSERT INTO counter_draws VALUES ($1, $2, $3, $4, $5)",
                                {&pattern, &text, &runId, &port, &now}));
                return note.ok() ? Status{} : Fail("cannot record the number drawn", note.Message());
            });
        });
        if (!drawn) {
            return drawn.error();
        }
        return value;
    }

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
            row.id = std::stoll(result.Text(r, 0));
            for (size_t i = 0; i + 2 < columns.size(); ++i) {
                std::string value = result.Text(r, static_cast<int>(i + 1));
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

    Result<std::vector<RunInfo>> Runs() override {
        std::lock_guard lock(mutex_);
        if (Status connected = Connect(); !connected) {
            return connected.error();
        }
        Query select(Exec("SELECT * FROM runs ORDER BY start, run_id", {}));
        if (!select.ok()) {
            return Fail("cannot read the runs", select.Message()).error();
        }
        std::vector<RunInfo> runs;
        for (int r = 0; r < select.Rows(); ++r) {
            runs.push_back(RunInfo{select.Text(r, 0), select.Text(r, 1), select.Text(r, 2), select.Text(r, 3),
                                   select.Text(r, 4), select.Text(r, 5), select.Text(r, 6), select.Text(r, 7),
                                   select.Text(r, 8), select.Text(r, 9), select.Text(r, 10),
                                   std::stoull(select.Text(r, 11)), std::stoull(select.Text(r, 12))});
        }
        return runs;
    }

  private:
    Status Fail(const std::string& what, const std::string& why) const {
        return Error{0, address_.shown + ": " + what + ": " + Trimmed(why)};
    }

    // The rows of one grouped query of the report, each with its count.
    Result<std::vector<RecordRow>> Grouped(const ReportQuery& query, const RecordFilter& filter) {
        std::vector<RecordRow> rows;
        const int counted = static_cast<int>(query.columns.size());
        const Status read = Select(query.select, filter, query.groupBy, [&](const Query& result, int r) {
            RecordRow group;
            for (int i = 0; i < counted; ++i) {
                group.values[query.columns[static_cast<size_t>(i)]] = result.Text(r, i);
            }
            group.count = std::stoull(result.Text(r, counted));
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
            return Fail("cannot read the records", result.Message());
        }
        for (int r = 0; r < result.Rows(); ++r) {
            each(result, r);
        }
        return {};
    }

    Status Connect() {
        if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) {
            return {};
        }
        PQfinish(conn_);
        // Ours first: the address's own connect_timeout (expanded from dbname) overrides it.
        const char* keys[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {kConnectTimeoutSeconds, address_.conninfo.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
            const std::string why = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
            const bool refused = conn_ != nullptr && (PQconnectionNeedsPassword(conn_) || ServerRefused(why));
            PQfinish(conn_);
            conn_ = nullptr;
            // ENOTCONN: the server was not reached (an outage the spool bridges); EACCES: it answered
            // and said no, which waiting does not change.
            return Error{refused ? EACCES : ENOTCONN, address_.shown + ": cannot connect: " + Trimmed(why)};
        }
        Query quiet(PQexec(conn_, "SET client_min_messages TO warning"));
        return {};
    }

    PGresult* Exec(const std::string& sql, const std::vector<const std::string*>& args) {
        std::vector<const char*> values;
        for (const auto* arg : args) {
            values.push_back(arg == nullptr ? nullptr : arg->c_str());
        }
        return PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                            nullptr, nullptr, 0);
    }

    Status Run(const std::string& sql) {
        Query query(Exec(sql, {}));
        return query.ok() ? Status{} : Fail("cannot update the schema", query.Message());
    }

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
        return committed.ok() ? Status{} : Fail("cannot commit", committed.Message());
    }

    // body on a live connection; once more on a new one when the connection was lost on the way (a
    // restarted server), so that one lost connection costs no record.
    template <typename Body> Status Retried(Body body) {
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
};

} // namespace

std::unique_ptr<ResultsStore> MakePostgresStore(const StoreAddress& address) {
    return std::make_unique<PostgresStore>(address);
}

Status MakeOlderPostgresSchema(const std::string& conninfo, size_t versions) {
    StoreAddress address;
    address.kind = StoreAddress::Kind::Postgres;
    address.conninfo = conninfo;
    address.shown = conninfo;
    PostgresStore store(address);
    return store.OpenAndMigrate(versions);
}

} // namespace ostrel
