// libpq's answers as the PostgreSQL store reads them: a result freed when it goes out of scope, its
// message on one line, and the failure's code that tells an outage from a permanent refusal
// (results_store.h: IsStoreOutage).
#pragma once

#include <libpq-fe.h>
#include <string>

namespace ostrel {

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
    // The rows an INSERT, UPDATE or DELETE touched.
    int Changed() const;
    std::string Text(int row, int column) const {
        return PQgetisnull(result_, row, column) ? std::string()
                                                 : std::string(PQgetvalue(result_, row, column));
    }
    std::string Message() const { return PQresultErrorMessage(result_); }
    std::string State() const {
        const char* state = PQresultErrorField(result_, PG_DIAG_SQLSTATE);
        return state == nullptr ? std::string() : state;
    }

  private:
    PGresult* result_;
};

// libpq's message on one line: its lines (and the tab that starts a hint) joined with blanks, so that
// it fits a reader's line and a log line.
std::string Trimmed(const std::string& text);

// The code of a failed statement's error: ENOTCONN when the connection is gone or the server went
// down, ETIMEDOUT for a statement or lock wait past its time-out, EACCES for authentication and
// permission, 0 for any other refusal (the schema, a constraint).
int PgErrorCode(bool connected, const std::string& sqlState);

// The code of a failed connection: EACCES when no retry mends it (a password wanted or refused, no
// such database or role, pg_hba.conf), else ENOTCONN (the server cannot be reached).
int PgConnectErrorCode(bool needsPassword, const std::string& message);

} // namespace ostrel
