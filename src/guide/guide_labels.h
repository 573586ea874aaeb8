// The names by which the guide's pages refer to the windows' controls ({{label:connect}}): one name
// for each entry of the window's label table, so a page names a control and the table says its words.
#pragma once

#include "app/window_labels.h"

#include <optional>
#include <string_view>

namespace ostrel::guide {

// The label named name ("connect", "save-console"), nullopt for a name no label has.
std::optional<WindowLabel> LabelByName(std::string_view name);
// The name of label, as pages write it.
const char* LabelName(WindowLabel label);

} // namespace ostrel::guide
