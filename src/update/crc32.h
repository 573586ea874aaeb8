// The image checksum the bootloader checks after an update: CRC-32 with polynomial 0x04C11DB7, bytes fed
// most significant bit first, no reflection and no final XOR (the CRC-32/MPEG-2 parameters).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel {

// The value a fresh CRC starts from.
inline constexpr uint32_t kCrc32Init = 0xFFFFFFFFu;

// The CRC after feeding count bytes into crc.
uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count);

} // namespace ostrel
