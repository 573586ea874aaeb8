// The virtual reader's end of a pseudo-terminal: the master side it reads and writes, opened raw at the
// terminal's default rate, with the slave side held open so the master never sees a hang-up while no
// terminal is attached. It tells the line rate and character frame the terminal has set, which the
// reader logs and paces by.
#pragma once

#include "base/result.h"
#include "uart_pacer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace ostrel::sim {

class PtyLine {
  public:
    PtyLine() = default;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;
    // Closes both ends.
    ~PtyLine();

    // Opens a new pair (closing one held before): raw, 19200 bit/s, the master non-blocking. The error
    // carries the system's reason.
    Status Open();
    // Closes both ends; the terminal sees a hang-up. SlavePath keeps naming the line that was.
    void Close();
    bool IsOpen() const { return master_ >= 0; }
    // The master descriptor, for the serving loop's poll; -1 when closed.
    int Master() const { return master_; }
    // The slave end terminals open ("/dev/pts/N"); empty before the first Open.
    const std::string& SlavePath() const { return slavePath_; }

    // The line rate the terminal set; 0 when closed or unknown.
    uint32_t Baud() const;
    // The character frame the terminal set (a pseudo-terminal keeps stop bits; data size and parity
    // read as set); 8N1 when it cannot be read.
    UartFrame Frame() const;
    // Bytes the terminal has written that wait to be read; 0 when closed or unknown.
    size_t Queued() const;
    // read() and write() on the master: what the system returns, errno set as it sets it.
    ssize_t Read(uint8_t* buffer, size_t size);
    ssize_t Write(const uint8_t* data, size_t size);

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

} // namespace ostrel::sim
