/*
 * Maps each WindowLabel to the name guide pages use for it, in both directions. A compile-time
 * check keeps the name table at exactly one row per label, in the enum's order.
 */
#include "guide/guide_labels.h"

#include <iterator>

namespace ostrel::guide {
namespace {

struct NamedLabel {
    WindowLabel label;
    const char* name;
};

// Row i holds the label whose value is i, which the static_assert below enforces and LabelName's
// direct indexing relies on.
constexpr NamedLabel kNames[] = {
    {WindowLabel::MenuFile, "menu-file"},
    {WindowLabel::About, "about"},
    {WindowLabel::UpdateReader, "update-reader"},
    {WindowLabel::LogTraffic, "log-traffic"},
    {WindowLabel::StopTrafficLog, "stop-traffic-log"},
    {WindowLabel::SaveConsole, "save-console"},
    {WindowLabel::Exit, "exit"},
    {WindowLabel::MenuView, "menu-view"},
    {WindowLabel::Timestamps, "timestamps"},
    {WindowLabel::HexView, "hex-view"},
    {WindowLabel::Find, "find"},
    {WindowLabel::FindNext, "find-next"},
    {WindowLabel::FindPrevious, "find-previous"},
    {WindowLabel::LargerText, "larger-text"},
    {WindowLabel::SmallerText, "smaller-text"},
    {WindowLabel::Scrollback, "scrollback"},
    {WindowLabel::PortList, "port-list"},
    {WindowLabel::Config, "config"},
    {WindowLabel::Connect, "connect"},
    {WindowLabel::Disconnect, "disconnect"},
    {WindowLabel::SendCmd, "send-cmd"},
    {WindowLabel::HexInput, "hex-input"},
    {WindowLabel::Break, "break"},
    {WindowLabel::LogProcessingTime, "log-processing-time"},
    {WindowLabel::NetworkPort, "network-port"},
    {WindowLabel::MenuHelp, "menu-help"},
    {WindowLabel::TechnicianGuide, "technician-guide"},
};

// One name per label, in the label table's order, so that a label added there needs its name here.
constexpr bool NamesInOrder() {
    // Each row's label must equal its index: a row swapped with its neighbour fails here.
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (kNames[i].label != static_cast<WindowLabel>(i)) {
            return false;
        }
    }
    // The count check catches a label appended to the enum without a row, since every existing row
    // would still match its index.
    return std::size(kNames) == kWindowLabelCount;
}
static_assert(NamesInOrder(), "kNames has one row per WindowLabel, in its order");

} // namespace

// Linear search with an exact, case-sensitive match; an empty or unknown name gives nullopt.
std::optional<WindowLabel> LabelByName(std::string_view name) {
    for (const NamedLabel& row : kNames) {
        if (name == row.name) {
            return row.label;
        }
    }
    return std::nullopt;
}

const char* LabelName(WindowLabel label) {
    // Indexes the table by the label's value, with no search, because row i names label i.
    return kNames[static_cast<size_t>(label)].name;
}

} // namespace ostrel::guide
