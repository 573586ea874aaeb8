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

  private:
    std::string Run(const std::string& program, const std::string& args) const;
    std::string dir_;
    std::string why_;
    bool asNobody_ = false;
};

} // namespace ostrel::test
