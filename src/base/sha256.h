// SHA-256 of a byte string, as hex text: the content hash the station's records carry for the recipe,
// the settings file and the firmware image, so that a record names the exact bytes used.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The SHA-256 digest of bytes (FIPS 180-4) as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

} // namespace ostrel
