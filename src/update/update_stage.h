// The stages of a firmware update as the download worker passes them (connect, erase, each write pass's
// start and end with its block count, verify, start), and the one line of text each gets in a traffic
// log: the window's and `ostrel --log` write the same words. Reporting a stage sends nothing; the
// bootloader's frames are the same with or without a listener.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ostrel {

enum class UpdateStageKind {
    Connected,     // the bootloader acknowledged Connect
    EraseStarted,  // Erase sent for the first time (units, first)
    Erased,        // the bootloader acknowledged Erase
    PassStarted,   // a write pass begins (pass, passes, name, blocks)
    PassEnded,     // every block of the pass was acknowledged (pass, passes, name, blocks)
    VerifyStarted, // Verify sent for the first time (from, to)
    Verified,      // the bootloader acknowledged Verify
    StartSent,     // Start sent: the new firmware is told to run
};

// The blocks are written in passes: the data, then the block held back from the start of the flash
// area, then the trailer with the image CRC.
inline constexpr const char* kPassData = "data";
inline constexpr const char* kPassStartBlock = "start block";
inline constexpr const char* kPassTrailer = "trailer";

struct UpdateStage {
    UpdateStageKind kind = UpdateStageKind::Connected;
    int pass = 0;             // PassStarted, PassEnded: 1-based
    int passes = 0;           // how many passes the image takes
    const char* name = "";    // the pass's name (kPassData...)
    size_t blocks = 0;        // the pass's blocks
    unsigned units = 0;       // EraseStarted: flash units (sectors or pages) to erase...
    unsigned firstUnit = 0;   // ...from this one on
    uint32_t fromAddress = 0; // VerifyStarted: the first byte checked...
    uint32_t toAddress = 0;   // ...and the last one
};

// "bootloader: pass 1 of 3 (data) started, 1024 blocks" and the like, without a line end.
std::string UpdateStageText(const UpdateStage& stage);

} // namespace ostrel
