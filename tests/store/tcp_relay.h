// A network between a program and a PostgreSQL server that listens on a Unix socket: a TCP listener on
// loopback that passes every connection's bytes on to the socket, until Freeze, from when on it passes
// nothing either way and keeps every connection open, as a network that drops its packets without a
// reset looks to both ends. Closing the relay closes its connections.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

class TcpRelay {
  public:
    explicit TcpRelay(std::string socketPath);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    bool Ok() const { return port_ != 0; }
    int Port() const { return port_; }
    void Freeze();
    // Freezes when a client sends text (before passing it on), e.g. the first INSERT of a kind.
    void FreezeOn(const std::string& text);
    // Waits up to ms for the freeze; true once frozen.
    bool WaitFrozen(int ms);

  private:
    void Accept();
    void Pump(int from, int to);

    std::string socketPath_;
    int listen_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1}; // written once, at the end: every poll sees it
    std::atomic<bool> frozen_{false};
    std::string trigger_; // set before the first connection
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<int> fds_;
    std::thread acceptor_;
    std::vector<std::thread> pumps_; // added by the acceptor under mutex_
};

} // namespace ostrel::test
