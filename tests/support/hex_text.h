// Intel HEX text for tests that write firmware images to disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::test {

// One record: ':', count, offset, type, data and checksum in upper-case digits, then "\n".
std::string HexRecord(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data);

// An application image at 0x08010000: `blocks` 16-byte data records where byte k of block i is
// seed + i * step + k (so every block differs), then `extra` records and the end-of-file record.
std::string HexImageText(int blocks, uint8_t seed, int step, const std::string& extra = {});

} // namespace ostrel::test
