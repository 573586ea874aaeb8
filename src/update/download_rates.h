// The line rates the bootloader may be spoken to at, and the one it is spoken to at unless told
// otherwise: the update dialog's list, `ostrel flash --download-baud` and a recipe's download-baud.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// Every download rate, slowest first.
inline constexpr uint32_t kDownloadRates[] = {9600, 19200, 38400, 57600, 115200};
// The rate used unless another is chosen: the fastest the bootloader takes.
inline constexpr uint32_t kDefaultDownloadBaud = 115200;

// Whether rate is one of kDownloadRates.
constexpr bool IsDownloadRate(uint32_t rate) {
    for (uint32_t known : kDownloadRates) {
        if (known == rate) {
            return true;
        }
    }
    return false;
}
static_assert(IsDownloadRate(kDefaultDownloadBaud), "the default download rate is one of the rates");

// The rates joined for a message: "9600, 19200, 38400, 57600 or 115200".
std::string DownloadRateList(std::string_view lastJoin = " or ");

} // namespace ostrel
