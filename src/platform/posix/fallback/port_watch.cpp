// Port changes where the system gives no notification this backend can use: every wait ends after its
// time-out (at most kRescanMs) saying "look again", so a caller that lists and compares still sees each
// port come and go, a rescan period late at most.
#include "platform/port_watch.h"

#include "platform/ticks.h"

#include <algorithm>

namespace ostrel {
namespace {

// How often a waiting caller is sent to list the ports again: a plugged reader shows within a second.
constexpr int kRescanMs = 1000;

} // namespace

// Nothing to hold: there is no handle to wait on.
struct PortWatch::Watches {};

PortWatch::PortWatch() : watches_(std::make_unique<Watches>()) {}
PortWatch::PortWatch(PortWatch&& other) noexcept = default;
PortWatch& PortWatch::operator=(PortWatch&& other) noexcept = default;
PortWatch::~PortWatch() = default;

bool PortWatch::WatchesUsb() const {
    return false;
}

bool PortWatch::WatchesVirtual() const {
    return false;
}

Result<PortWatch> PortWatch::Open() {
    return PortWatch();
}

bool PortWatch::Wait(int timeoutMs) {
    if (!watches_) {
        return false; // moved from
    }
    Sleep(static_cast<unsigned>(timeoutMs < 0 ? kRescanMs : std::min(timeoutMs, kRescanMs)));
    return true;
}

} // namespace ostrel
