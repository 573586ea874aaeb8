// ser2net in front of a pseudo-terminal, for tests: an RFC 2217 or a raw TCP accepter on a free loopback
// port (never on another address), from a YAML configuration in a temporary directory. One accepter per
// server: ser2net refuses a second connection to a device another accepter still holds. The server is
// stopped (SIGTERM, then waited for) when the object goes, or earlier with Kill.
#pragma once

#include "support/temp_dir.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace ostrel::test {

class Ser2netServer {
  public:
    // The ser2net program, or empty when it is not installed (tests then skip with this reason).
    static std::string Program();
    static constexpr const char* kMissing = "ser2net is not installed (Debian package ser2net)";

    // Starts ser2net for ptsPath at baud with an RFC 2217 accepter (rfc2217 true) or a raw one, and waits
    // until it listens. False (and error says why) when it cannot start.
    bool Start(const std::string& ptsPath, uint32_t baud, bool rfc2217, std::string* error);
    ~Ser2netServer();
    // Ends the server at once (SIGKILL), as a crash or a pulled cable would.
    void Kill();

    uint16_t Port() const { return port_; }
    // The port name that reaches the reader: rfc2217:// or socket:// as started.
    std::string Name() const {
        return (rfc2217_ ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") + std::to_string(port_);
    }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool rfc2217_ = true;
};

// A free TCP port on 127.0.0.1 (bound and released; the system does not hand it out again at once).
uint16_t FreeLoopbackPort();

} // namespace ostrel::test
