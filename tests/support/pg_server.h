// A PostgreSQL 15 server of the test's own: initdb into a temporary folder (as the unprivileged user
// "nobody" when the tests run as root, which the server refuses to run as), listening only on a Unix
// socket in that folder (no TCP), stopped and removed at the end. Skipped with its reason when the
// server programs are not installed or cannot start.
#pragma once

#include "support/run_command.h"

#include <string>

namespace ostrel::test {

class PgServer {
  public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Empty when the server runs; else why it does not.
    const std::string& Unavailable() const { return why_; }
    // A postgresql:// URI of the database "line" on the socket.
    std::string Uri() const;
    // A URI of database as user (both on the socket).
    std::string Uri(const std::string& database, const std::string& user) const;
    // Runs sql (psql, as the superuser ostrel) in database; its status and output.
    CommandResult Sql(const std::string& database, const std::string& sql) const;
    // A new empty database of that name (dropped first when there), its URI.
    std::string NewDatabase(const std::string& name) const;
    bool Stop();
    bool Start();
    // The server's Unix socket.
    std::string SocketPath() const { return dir_ + "/.s.PGSQL.5432"; }
    // From now on every connection must give password (the user ostrel's), on the socket and over TCP.
    bool RequirePassword(const std::string& password);

  private:
    std::string Run(const std::string& program, const std::string& args) const;
    std::string dir_;
    std::string why_;
    bool asNobody_ = false;
};

} // namespace ostrel::test
