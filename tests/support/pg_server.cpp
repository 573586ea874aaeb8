/*
 * Sets up a throwaway PostgreSQL 15 server for tests. The constructor makes a temporary folder,
 * runs initdb, starts the server on a Unix socket in that folder only and creates the database
 * "line"; a failed step leaves its reason in why_ and stops there. Every server program goes
 * through Run, which switches to the user nobody when the test runs as root. The destructor stops
 * the server and deletes the folder.
 */
#include "support/pg_server.h"

#include "support/run_command.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <unistd.h>

namespace ostrel::test {
namespace {

constexpr const char* kBinDir = "/usr/lib/postgresql/15/bin";

} // namespace

PgServer::PgServer() {
    if (!std::filesystem::exists(std::string(kBinDir) + "/initdb")) {
        why_ = std::string("PostgreSQL 15 is not installed (") + kBinDir + ")";
        return;
    }
    char pattern[] = "/tmp/ostrel-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        why_ = "no temporary folder";
        return;
    }
    dir_ = pattern;
    // PostgreSQL's tools refuse to run as root, so as root they are run as nobody instead.
    asNobody_ = ::geteuid() == 0;
    if (asNobody_) {
        const passwd* nobody = ::getpwnam("nobody");
        // The folder must belong to nobody so that initdb and the server, running as nobody, can
        // create the data folder and the socket in it.
        if (nobody == nullptr || ::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            why_ = "running as root, and the folder cannot be given to the user nobody";
            return;
        }
    }
    const auto made =
        RunCommand(Run("initdb", "-D " + dir_ + "/data -U ostrel --auth=trust -E UTF8 --no-sync"));
    if (made.status != 0) {
        why_ = "initdb failed: " + made.out;
        return;
    }
    const auto created = Start() ? RunCommand(Run("createdb", "-h " + dir_ + " -U ostrel line"))
                                 : CommandResult{-1, "the server did not start"};
    if (created.status != 0) {
        // The server log is added so that the reason for the failure shows up.
        why_ = "the server did not start: " + created.out + RunCommand("cat " + dir_ + "/log").out;
    }
}

PgServer::~PgServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string PgServer::Run(const std::string& program, const std::string& args) const {
    const std::string command = std::string(kBinDir) + "/" + program + " " + args + " 2>&1";
    // setpriv switches the user, the group and the supplementary groups before the program runs.
    return asNobody_ ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " + command : command;
}

bool PgServer::Start() {
    // -k puts the socket in dir_, an empty listen_addresses opens no TCP port, and -w returns only
    // once the server accepts connections.
    return RunCommand(Run("pg_ctl", "-D " + dir_ + "/data -w -l " + dir_ + "/log -o \"-k " + dir_ +
                                        " -c listen_addresses= -c fsync=off -c max_connections=60\" start"))
               .status == 0;
}

bool PgServer::Stop() {
    // No pid file means the server is not running or was never set up, which counts as stopped, so
    // the destructor also works after a failed constructor.
    if (dir_.empty() || !std::filesystem::exists(dir_ + "/data/postmaster.pid")) {
        return true;
    }
    return RunCommand(Run("pg_ctl", "-D " + dir_ + "/data -w -m fast stop")).status == 0;
}

bool PgServer::RequirePassword(const std::string& password) {
    const auto set = RunCommand(Run(
        "psql", "-q -h " + dir_ + " -U ostrel -d line -c \"ALTER ROLE ostrel PASSWORD '" + password + "'\""));
    if (set.status != 0) {
        return false;
    }
    std::ofstream hba(dir_ + "/data/pg_hba.conf", std::ios::trunc);
    // The whole file is replaced: every connection, over the local socket or from loopback TCP,
    // must now give the password.
    hba << "local all all scram-sha-256\nhost all all 127.0.0.1/32 scram-sha-256\n";
    hba.close();
    // A restart rather than a reload: the rule is in force when it returns.
    return hba.good() && Stop() && Start();
}

std::string PgServer::Uri() const {
    return Uri("line", "ostrel");
}

std::string PgServer::Uri(const std::string& database, const std::string& user) const {
    // The host parameter is the socket folder, so this URI connects through the Unix socket.
    return "postgresql:///" + database + "?host=" + dir_ + "&user=" + user;
}

CommandResult PgServer::Sql(const std::string& database, const std::string& sql) const {
    std::string quoted;
    for (const char c : sql) {
        // Each ' becomes '\'' (close, escaped quote, reopen), so the SQL passes as one
        // single-quoted shell word; for example, it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return RunCommand(std::string(kBinDir) + "/psql -X -q -v ON_ERROR_STOP=1 -h " + dir_ + " -U ostrel -d " +
                      database + " -c '" + quoted + "' 2>&1");
}

std::string PgServer::NewDatabase(const std::string& name) const {
    // The results are ignored; dropping first means a reused name gives a fresh, empty database.
    Sql("line", "DROP DATABASE IF EXISTS " + name);
    Sql("line", "CREATE DATABASE " + name);
    return Uri(name, "ostrel");
}

} // namespace ostrel::test
