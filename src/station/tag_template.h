// Per-reader tag data for a program-tag step: the recipe's data may name the reader's serial number and
// a counter that counts the tags of one station run, so that every transponder gets its own data
// ("L3-{serial}", "LOT7-{counter:05}"). Pure: text and values in, text out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// The widest counter field: more digits than a run could ever count.
inline constexpr int kMaxCounterWidth = 9;

// Whether text has a field at all ("{" in it); data without one is written as it stands.
bool IsTagTemplate(std::string_view text);
// Why text is no usable template: a '{' without its '}', a field other than {serial}, {counter} or
// {counter:0N} (N from 1 to kMaxCounterWidth), or a '}' alone; empty when it is usable. "{{" and "}}"
// stand for the brace itself.
std::string TagTemplateProblem(std::string_view text);
// Whether text has a {counter} field.
bool UsesCounter(std::string_view text);
// text with its fields filled in: {serial} by serial, each character outside the printable ASCII range
// (and blanks) made '_', so that nothing a device reports can reach the reader's command line as
// anything but data; {counter} by counter, {counter:0N} by counter with zeros to N digits. text must be
// usable (TagTemplateProblem empty).
std::string ExpandTagTemplate(std::string_view text, const std::string& serial, uint64_t counter);

} // namespace ostrel
