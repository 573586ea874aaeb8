#include "station/plug_tracker.h"

namespace ostrel {

std::vector<std::string> PlugTracker::Plugged(const std::vector<std::string>& present,
                                              const std::set<std::string>& busy) {
    std::set<std::string> now(present.begin(), present.end());
    std::vector<std::string> plugged;
    for (const auto& port : now) {
        if (known_.count(port) == 0 && busy.count(port) == 0) {
            plugged.push_back(port);
        }
    }
    // A running reader counts as present even while its port is briefly gone.
    now.insert(busy.begin(), busy.end());
    known_ = std::move(now);
    return plugged;
}

} // namespace ostrel
