// What a virtual reader is started with: its port, its processor and bootloader, the state it starts
// from, its line pace, its log, and the faults it injects. The command line of ostrel-reader-sim and the
// tests fill it in.
#pragma once

#include "fault_plan.h"
#include "flash_model.h"

#include <string>

namespace ostrel::sim {

// The fault options are part of the reader's options (o.dropReplyNth, o.answers, ...) and are handed on
// as one FaultOptions value to the reader's fault plan.
struct VirtualReaderOptions : FaultOptions {
    // Declared so that `{}` default-constructs rather than aggregate-initialises the base (which g++ 12
    // mistakes for a read of uninitialised members).
    VirtualReaderOptions() = default;

    std::string name = "ttyVR0"; // the virtual port's name
    std::string serial;          // the serial number the port shows; empty: "VR-" + name
    bool registerPort = true;    // register the link (tests that only need the pts may leave it out)
    Cpu cpu = Cpu::Stm32F401;
    bool binary = false;    // the bootloader takes Write binary frames
    bool tagPresent = true; // "WD" finds a writable transponder in the field
    std::string statePath;  // the configuration "VSAVE" keeps, across runs
    std::string calPage = "123450C7";
    std::string dbPath;                // record lines for the database instead of the seeded ones
    double tagReadsPerSecond = 0;      // unsolicited tag reads while the application runs
    bool tagReadBeforeReplies = false; // a tag read goes out ahead of every reply of the application
    bool startInBootloader = false;
    bool baudPace = false;       // send and take each byte at the line rate the terminal set
    double eraseTimeScale = 1.0; // 1: data-sheet erase times; 0: instant
    std::string logPath;
};

} // namespace ostrel::sim
