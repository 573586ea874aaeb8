/*
 * Holds each WindowLabel's text and shortcut in one constexpr table indexed by the enumeration's
 * value, so LabelText and LabelKeys are a single array lookup through Row. A compile-time check
 * fails the build if a row is missing or out of order. PlainLabel derives the shown word from the
 * same text by dropping its '&' marks. The scrollback choice list is defined here as well.
 */
#include "app/window_labels.h"

#include "app/console_log.h"

#include <iterator>

namespace ostrel {
namespace {

// One label's row: text carries the access letter after '&', and keys is the shortcut as a menu
// shows it, or "" when there is none.
struct LabelRow {
    WindowLabel label;
    const char* text;
    const char* keys;
};

// Access letters are unique within each menu and within the console's own controls.
constexpr LabelRow kLabels[] = {
    {WindowLabel::MenuFile, "&File", ""},
    {WindowLabel::About, "&About", ""},
    {WindowLabel::UpdateReader, "&Update Ostrel Reader", ""},
    {WindowLabel::LogTraffic, "Log &traffic to file...", ""},
    {WindowLabel::StopTrafficLog, "Stop &traffic log", ""},
    {WindowLabel::SaveConsole, "&Save console as...", ""},
    {WindowLabel::Exit, "E&xit", ""},
    {WindowLabel::MenuView, "&View", ""},
    {WindowLabel::Timestamps, "&Timestamps", ""},
    {WindowLabel::HexView, "&Hex view", ""},
    {WindowLabel::Find, "&Find...", "Ctrl+F"},
    {WindowLabel::FindNext, "Find &next", "F3"},
    {WindowLabel::FindPrevious, "Find &previous", "Shift+F3"},
    {WindowLabel::LargerText, "&Larger text", "Ctrl++"},
    {WindowLabel::SmallerText, "&Smaller text", "Ctrl+-"},
    {WindowLabel::Scrollback, "Scroll&back", ""},
    {WindowLabel::PortList, "COM &Interface:", ""},
    {WindowLabel::Config, "&Config", ""},
    {WindowLabel::Connect, "C&onnect", ""},
    {WindowLabel::Disconnect, "Disconnec&t", ""},
    {WindowLabel::SendCmd, "&Send Cmd", ""},
    {WindowLabel::HexInput, "He&x", ""},
    {WindowLabel::Break, "Brea&k", ""},
    {WindowLabel::LogProcessingTime, "&Log Processing Time", ""},
    {WindowLabel::NetworkPort, "Network port...", ""},
    {WindowLabel::MenuHelp, "&Help", ""},
    {WindowLabel::TechnicianGuide, "&Technician's guide", "F1"},
};

// One row per label, in the order of the enumeration, so a label is its row's index.
constexpr bool RowsInOrder() {
    for (size_t i = 0; i < std::size(kLabels); ++i) {
        // Row i must hold enumerator i, so a swapped row fails the build instead of showing
        // another label's text at run time.
        if (kLabels[i].label != static_cast<WindowLabel>(i)) {
            return false;
        }
    }
    // The size comparison also rejects a table whose rows are in order but end early or run long,
    // which the loop alone would not catch.
    return std::size(kLabels) == kWindowLabelCount;
}
static_assert(RowsInOrder(), "kLabels has one row per WindowLabel, in its order");

// Indexing by the label's value is valid only because the static_assert above ties each row's
// position to its enumerator.
const LabelRow& Row(WindowLabel label) {
    return kLabels[static_cast<size_t>(label)];
}

} // namespace

// Ordered by how much is kept, with the access letters 7, 1, l and n each different within the
// list.
const ScrollbackChoice kScrollbackChoices[kScrollbackChoiceCount] = {{"&7680 characters", 0},
                                                                     {"&1 000 lines", 1000},
                                                                     {"10 000 &lines", 10000},
                                                                     {"100 000 li&nes", kMaxScrollbackLines}};

const char* LabelText(WindowLabel label) {
    return Row(label).text;
}

const char* LabelKeys(WindowLabel label) {
    return Row(label).keys;
}

std::string PlainLabel(WindowLabel label) {
    std::string text;
    // Walks the C string to its terminator and copies every character but '&', so "&&" leaves
    // nothing rather than one literal ampersand.
    for (const char* c = LabelText(label); *c != '\0'; ++c) {
        if (*c != '&') {
            text += *c;
        }
    }
    return text;
}

} // namespace ostrel
