#include "support/ser2net_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ostrel::test {
namespace {

// How long ser2net may take to listen after it started.
constexpr auto kListenWait = std::chrono::seconds(10);
// The pause between two looks at whether it listens, in ms.
constexpr int kListenPollMs = 20;

// Whether something listens on 127.0.0.1:port, from the kernel's table: a probe connection would make
// ser2net open the device, and the real connection could then find it still held.
bool Listens(uint16_t port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    const std::string table = ReadFile("/proc/net/tcp");
    size_t at = 0;
    while ((at = table.find(wanted, at)) != std::string::npos) {
        // local address, remote address, then the state: 0A is LISTEN.
        const size_t state = table.find(' ', table.find(' ', at) + 1) + 1;
        if (table.compare(state, 2, "0A") == 0) {
            return true;
        }
        at += 1;
    }
    return false;
}

} // namespace

uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

std::string Ser2netServer::Program() {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        const std::string path = std::string(dir) + "/ser2net";
        if (::access(path.c_str(), X_OK) == 0) {
            return path;
        }
    }
    return {};
}

bool Ser2netServer::Start(const std::string& ptsPath, uint32_t baud, bool rfc2217, std::string* error) {
    const std::string program = Program();
    if (program.empty()) {
        *error = kMissing;
        return false;
    }
    port_ = FreeLoopbackPort();
    rfc2217_ = rfc2217;
    // nodelay and no chardelay: ser2net sends what the line gave at once, without waiting for more (a
    // stop-and-wait protocol gains nothing from fuller segments and loses a wait per reply).
    WriteFile(dir_.File("ser2net.yaml"),
              std::string("connection: &reader\n  accepter: ") + (rfc2217 ? "telnet(rfc2217)," : "") +
                  "tcp(nodelay),127.0.0.1," + std::to_string(port_) + "\n  connector: serialdev," + ptsPath +
                  "," + std::to_string(baud) + "n81,local\n  options:\n    chardelay: false\n");
    const std::string config = dir_.File("ser2net.yaml");
    const std::string pidFile = dir_.File("ser2net.pid");
    std::vector<std::string> args = {program, "-n", "-u", "-c", config, "-P", pidFile};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = dir_.File("ser2net.log");
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        *error = "cannot start ser2net: " + std::to_string(rc);
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + kListenWait;
    while (std::chrono::steady_clock::now() < until) {
        if (Listens(port_)) {
            return true;
        }
        ::poll(nullptr, 0, kListenPollMs);
    }
    *error = "ser2net did not listen: " + ReadFile(log);
    return false;
}

void Ser2netServer::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

Ser2netServer::~Ser2netServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

} // namespace ostrel::test
