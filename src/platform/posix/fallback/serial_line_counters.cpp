// No line error counts: a Unix without a portable request for them reports no line errors.
#include "platform/posix/serial_line_counters.h"

namespace ostrel::detail {

std::optional<LineErrorCounts> ReadLineErrorCounts(int) {
    return std::nullopt;
}

} // namespace ostrel::detail
