// A slow line for tests: a pseudo-terminal whose slave the program under test opens, relayed to another
// serial device (the virtual reader's) with every byte held back a fixed time in each direction, as a
// network port behind a tunnel or a long radio link delays it. Bytes keep their order; nothing is dropped.
#pragma once

#include "support/pty_peer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

class DelayRelay {
  public:
    // Relays between a new pty and the device at farPath, delayMs each way.
    DelayRelay(const std::string& farPath, int delayMs);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    bool Ok() const { return far_ >= 0 && near_.Ok(); }
    // The port the program under test opens.
    const std::string& Path() const { return near_.SlavePath(); }

  private:
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    // One direction: a reader that stamps what it reads and a writer that passes it on when it is due.
    struct Direction {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<Chunk> queue;
    };
    void Read(int from, Direction& direction);
    void Write(int to, Direction& direction);

    PtyPeer near_;
    int far_ = -1;
    int wakeRead_[2] = {-1, -1}; // a pipe that ends the readers' poll
    std::chrono::milliseconds delay_;
    std::atomic<bool> stopping_{false};
    Direction toFar_;
    Direction toNear_;
    std::vector<std::thread> threads_;
};

} // namespace ostrel::test
