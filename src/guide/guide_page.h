// The technician's guide's page expansion: a page of docs/guide/ is CommonMark with placeholders that
// name the windows' controls and pictures, expanded here before cmark renders it. {{label:NAME}} is the
// control's label as both windows show it (window_labels.h, without its access letter), {{keys:NAME}} its
// shortcut, {{shot:WINDOW:SHOT}} a picture of the scenario SHOT taken in WINDOW (qt or win32), its alt
// text the words of the step it illustrates. Pure: text in, text out.
#pragma once

#include "base/result.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::guide {

// The windows whose pictures a page may place, as the scenario folders name them.
inline constexpr const char* kGuideWindows[] = {"qt", "win32"};

struct ShotUse {
    std::string window; // "qt" or "win32"
    std::string name;   // the scenario's shot name, "first-start"
    std::string alt;    // what the picture shows, from the step's text
};

struct ExpandedPage {
    std::string markdown;       // placeholders replaced, ready for cmark
    std::vector<ShotUse> shots; // in the order the page places them
};

// Label names (placeholder NAME) to the text the guide shows instead of the window's own: a label
// renamed without rebuilding the label table, which is how the guide's tests rename one.
using LabelOverrides = std::map<std::string, std::string>;

// The picture file of shot use in the built guide, relative to its pages: "shots/qt-first-start.png".
std::string ShotFile(const ShotUse& shot);

// Expands page's placeholders. Fails on an unknown placeholder kind, label name or window, and on a
// placeholder left open, naming the line: a page must never show "{{" to a technician.
Result<ExpandedPage> ExpandPage(std::string_view page, const LabelOverrides& overrides = {});

// "connect=Open link" into overrides; fails on text without "=" or an unknown label name.
Status AddLabelOverride(LabelOverrides& overrides, std::string_view assignment);

} // namespace ostrel::guide
