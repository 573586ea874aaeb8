/*
 * Joins kDownloadRates into text for messages.
 */
#include "update/download_rates.h"

#include <iterator>

namespace ostrel {

std::string DownloadRateList(std::string_view lastJoin) {
    std::string out;
    for (size_t i = 0; i < std::size(kDownloadRates); ++i) {
        if (i > 0) {
            // Only the gap before the last rate takes lastJoin; every earlier gap takes a comma.
            out += i + 1 == std::size(kDownloadRates) ? lastJoin : std::string_view(", ");
        }
        out += std::to_string(kDownloadRates[i]);
    }
    return out;
}

} // namespace ostrel
