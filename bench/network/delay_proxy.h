// A TCP proxy on loopback that holds every chunk for a fixed time in each direction, so that a benchmark
// sees the round trip of a distant network with a local server behind it. One connection at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::bench {

class DelayProxy {
  public:
    // Listens on a free port of 127.0.0.1 and forwards the first connection to 127.0.0.1:targetPort,
    // each chunk delayMs after it arrived, in both directions.
    DelayProxy(uint16_t targetPort, int delayMs);
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;
    ~DelayProxy();
    uint16_t Port() const { return port_; }

  private:
    // One direction: a reader that stamps chunks and a writer that sends each when it is due.
    struct Lane {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<uint8_t>>> chunks;
        bool ended = false;
    };
    void Serve();
    void Read(int from, Lane& lane);
    void Write(int to, Lane& lane);

    uint16_t targetPort_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    int client_ = -1;
    int server_ = -1;
    uint16_t port_ = 0;
    Lane up_, down_;
    std::thread serving_;
};

} // namespace ostrel::bench
