// The reader's bootloader: takes one frame and decides the reply, on the flash model. Pure apart from
// the flash it works on; the serving loop applies the delay and the mode change it asks for, and the
// fault plan decides which write frames it refuses.
#pragma once

#include "bootloader_protocol.h"
#include "fault_plan.h"
#include "flash_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::sim {

struct BootloaderOptions {
    Cpu cpu = Cpu::Stm32F401;
    bool binary = false;         // the bootloader takes Write binary frames ("-BFH" in its identification)
    double eraseTimeScale = 1.0; // scales the data-sheet erase times (0 for tests that need no wait)
};

struct BootloaderReply {
    std::vector<uint8_t> bytes; // the reply frame; empty when nothing is answered
    unsigned delayMs = 0;       // how long the bootloader is busy before it answers
    bool startApplication = false;
    std::string note; // why, for the log ("erase 4 from 4", "write outside erased area")
};

class Bootloader {
  public:
    // Works on flash and asks faults whether to refuse a write; both must outlive the bootloader.
    Bootloader(const BootloaderOptions& options, FlashModel& flash, const FaultPlan& faults);

    // The reply to one frame that arrived whole and with a matching checksum.
    BootloaderReply Handle(const Frame& frame);
    // The identification text Identify answers with.
    std::string Identification() const;
    // Write frames taken so far, refused ones included.
    unsigned WritesSeen() const { return writes_; }

  private:
    BootloaderReply Erase(const Frame& frame);
    BootloaderReply Write(const Frame& frame);
    BootloaderReply Verify(const Frame& frame);

    BootloaderOptions options_;
    FlashModel& flash_;
    const FaultPlan& faults_;
    unsigned writes_ = 0;
};

} // namespace ostrel::sim
