// Which readers have just been plugged in, for the station's watch mode: a reader is run once per
// plug-in, so a port that stays present is not run again, and one that vanishes and comes back is.
// Pure: the caller lists the ports present (after a hotplug wake-up) and hands the list in.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace ostrel {

class PlugTracker {
  public:
    // The ports in present that were not present at the previous call (all of them the first time),
    // sorted. A port that is busy (its run still going) is never returned and stays "present" while it
    // runs, so a reader that restarts during its update (and briefly loses its port) is not run twice.
    std::vector<std::string> Plugged(const std::vector<std::string>& present,
                                     const std::set<std::string>& busy);

  private:
    std::set<std::string> known_;
};

} // namespace ostrel
