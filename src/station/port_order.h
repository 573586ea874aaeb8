// The order the station lists and runs its ports in: as a person counts the sockets of a hub, so that
// ttyP2 comes before ttyP10.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// Natural order: runs of digits compare by their value (then by their length, so "07" follows "7"),
// everything else by its bytes. A strict weak order.
bool NaturalLess(std::string_view a, std::string_view b);

} // namespace ostrel
