// The one reader of the JSON lines the programs write themselves (the results log, the spool, the run
// records, the retry list): one object per line whose members are strings, numbers, true, false, null,
// or arrays of such flat objects (a record's steps). Strict as RFC 8259 has it for what it takes (\uXXXX
// escapes and surrogate pairs written out as UTF-8, no raw control characters in a string, numbers in
// JSON's form); anything deeper or malformed fails, never crashes. Pure.
#pragma once

#include "base/result.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

using JsonFlatObject = std::map<std::string, std::string>;

struct JsonLineObject {
    // Each scalar member as text: a string decoded, a number as written, true and false as words; a
    // null member is left out (nothing known).
    JsonFlatObject values;
    // Each member that is an array of flat objects (an empty array gives an empty list).
    std::map<std::string, std::vector<JsonFlatObject>> arrays;
};

// The object line holds (blanks around it allowed). Fails, saying where, on anything else: no object,
// text after it, a nested object outside an array, an array of anything but objects, a broken escape or
// a lone surrogate, a number that is no JSON number.
Result<JsonLineObject> ReadJsonLine(std::string_view line);

} // namespace ostrel
