// A small RFC 2217 server for tests that need one ser2net cannot play: it relays between one client on
// loopback and a serial device (the virtual reader's pty), answers the telnet negotiation, records every
// COM port command with the time it came, and confirms rates only as told (a server that confirms the
// download rate but never the way back). Data bytes pass as they are, 0xFF doubled towards the client.
#pragma once

#include "netport/telnet_codec.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

class Rfc2217Peer {
  public:
    using Clock = std::chrono::steady_clock;
    // One COM port command as it came: its code (1 SET-BAUDRATE, 5 SET-CONTROL, ...), its value bytes.
    struct Command {
        uint8_t code = 0;
        std::vector<uint8_t> value;
        Clock::time_point at;
    };
    // Whether a SET-BAUDRATE to rate is confirmed, given the rates confirmed so far (in order).
    using ConfirmRule = std::function<bool(uint32_t rate, const std::vector<uint32_t>& confirmed)>;

    // Listens on a free loopback port and relays its one client to the device at devicePath.
    Rfc2217Peer(const std::string& devicePath, ConfirmRule confirm);
    ~Rfc2217Peer();
    Rfc2217Peer(const Rfc2217Peer&) = delete;
    Rfc2217Peer& operator=(const Rfc2217Peer&) = delete;

    bool Ok() const { return listener_ >= 0 && device_ >= 0; }
    // "rfc2217://127.0.0.1:PORT".
    std::string Name() const;
    // The COM port commands received so far, in order.
    std::vector<Command> Commands() const;

  private:
    void Serve();
    void OnCommand(int client, const std::vector<uint8_t>& payload);
    void Answer(int client, const std::vector<uint8_t>& bytes);

    ConfirmRule confirm_;
    int listener_ = -1;
    int device_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Command> commands_;
    std::vector<uint32_t> confirmed_;
    std::thread thread_;
};

} // namespace ostrel::test
