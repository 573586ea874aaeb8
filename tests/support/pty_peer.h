// The far end of a real pseudo-terminal, for tests: the program under test opens SlavePath() as its
// serial port; the test reads what was sent and writes replies through the master.
#pragma once

#include "support/temp_dir.h"

#include <cstdint>
#include <string>

namespace ostrel::test {

class PtyPeer {
  public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool Ok() const { return master_ >= 0; }
    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }

    void Write(const std::string& bytes);
    // Reads what arrives within timeoutMs, stopping early once `until` has been seen (when given).
    std::string Read(int timeoutMs, const std::string& until = {});
    // Hangs the line up: the port's user sees a hang-up and the slave path no longer opens.
    void HangUp();

  private:
    int master_ = -1;
    int slave_ = -1;      // kept open so the slave exists until the program opens it
    int heldMaster_ = -1; // after a hang-up: keeps the number from the next pseudo-terminal
    std::string slavePath_;
};

} // namespace ostrel::test
