// The virtual reader's traffic log: one line per line or frame received and sent, with the wall-clock
// time and the line rate at that moment, plus notes on what the reader did.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace ostrel::sim {

class SimLog {
  public:
    SimLog() = default;
    SimLog(const SimLog&) = delete;
    SimLog& operator=(const SimLog&) = delete;
    ~SimLog();

    // Opens path for appending; the error names the file and the system's reason.
    Status Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }

    // A command or reply line received ("RX") or sent ("TX") at baud, quoted (QuoteLine). Nothing is
    // written while no file is open; so for Bytes and Note.
    void Text(const char* direction, uint32_t baud, const std::string& line);
    // A frame received or sent at baud, as spaced hex bytes.
    void Bytes(const char* direction, uint32_t baud, std::span<const uint8_t> frame);
    // What the reader did ("restart into the bootloader"); an empty text still writes its line.
    void Note(const std::string& text);

  private:
    void Write(const std::string& body);

    std::FILE* file_ = nullptr;
};

// "TON 03" as "\"TON 03\"", with bytes outside 0x20..0x7E written as \xNN.
std::string QuoteLine(const std::string& line);
// "02 01 06 06 03".
std::string SpacedHexBytes(std::span<const uint8_t> bytes);

} // namespace ostrel::sim
