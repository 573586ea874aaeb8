// The reader's bootloader: takes one frame and decides the reply, on the flash model. Pure apart from
// the flash it owns; the serving loop applies the delay and the mode change it asks for.
#pragma once

#include "bootloader_protocol.h"
#include "flash_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::sim {

struct BootloaderOptions {
    Cpu cpu = Cpu::Stm32F401;
    bool binary = false;         // the bootloader takes Write binary frames ("-BFH" in its identification)
    double eraseTimeScale = 1.0; // scales the data-sheet erase times (0 for tests that need no wait)
    unsigned nackWriteNth = 0;   // answer the Nth write frame (counted from 1) with NACK; 0 never
    bool nackEveryWrite = false; // answer every write frame with NACK (a flash that takes nothing)
};

struct BootloaderReply {
    std::vector<uint8_t> bytes; // the reply frame; empty when nothing is answered
    unsigned delayMs = 0;       // how long the bootloader is busy before it answers
    bool startApplication = false;
    std::string note; // why, for the log ("erase 4 from 4", "write outside erased area")
};

class Bootloader {
  public:
    Bootloader(const BootloaderOptions& options, FlashModel& flash);

    BootloaderReply Handle(const Frame& frame);
    // The identification text Identify answers with.
    std::string Identification() const;
    unsigned WritesSeen() const { return writes_; }

  private:
    BootloaderReply Erase(const Frame& frame);
    BootloaderReply Write(const Frame& frame);
    BootloaderReply Verify(const Frame& frame);

    BootloaderOptions options_;
    FlashModel& flash_;
    unsigned writes_ = 0;
};

} // namespace ostrel::sim
