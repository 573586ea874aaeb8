// A PostgreSQL 15 server of the test's own: initdb into a temporary folder (as the unprivileged user
// "nobody" when the tests run as root, which the server refuses to run as), listening only on a Unix
// socket in that folder (no TCP), stopped and removed at the end. Skipped with its reason when the
// server programs are not installed or cannot start.
#pragma once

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
