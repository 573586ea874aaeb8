// The one reader of the programs' own JSON lines: what it takes and decodes, and what it refuses
// (never crashing, never guessing).
#include "base/json_reader.h"
#include "base/json_text.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// One row: a JSON object line and the bytes member "v" must decode to.
struct Decoded {
    const char* name;
    const char* line;
    const char* value; // the member "v" as read
};

class JsonReaderDecodes : public testing::TestWithParam<Decoded> {};

TEST_P(JsonReaderDecodes, TheMemberAsWritten) {
    const auto object = ReadJsonLine(GetParam().line);
    // Streaming the error text makes a failed parse report its reason.
    ASSERT_TRUE(object) << object.error().text;
    // values maps each member name to text: strings decoded, numbers and literals kept as written.
    EXPECT_EQ(object->values.at("v"), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderDecodes,
    testing::Values(Decoded{"BmpEscape", R"({"v":"caf\u00e9"})", "caf\xC3\xA9"},
                    Decoded{"LineSeparator", R"({"v":"a\u2028b"})",
                            "a\xE2\x80\xA8"
                            "b"},
                    Decoded{"SurrogatePair", R"({"v":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
                    Decoded{"ShortEscapes", R"({"v":"\"\\\/\b\f\n\r\t"})", "\"\\/\b\f\n\r\t"},
                    Decoded{"RawUtf8", "{\"v\":\"\xC3\xA9\"}", "\xC3\xA9"},
                    Decoded{"TwentyDigitNumber", R"({"v":12345678901234567890})", "12345678901234567890"},
                    Decoded{"Fraction", R"({"v":-0.5e+3})", "-0.5e+3"},
                    Decoded{"True", R"({"v":true})", "true"},
                    Decoded{"Blanks", " \t{ \"v\" : \"x\" } \r", "x"}),
    [](const testing::TestParamInfo<Decoded>& row) { return std::string(row.param.name); });

struct Refused {
    const char* name;
    const char* line;
};

class JsonReaderRefuses : public testing::TestWithParam<Refused> {};

TEST_P(JsonReaderRefuses, TheLineSayingWhy) {
    const auto object = ReadJsonLine(GetParam().line);
    ASSERT_FALSE(object);
    // Every refusal's text carries the prefix "not a JSON object line: ", whatever the cause.
    EXPECT_NE(object.error().text.find("not a JSON object line: "), std::string::npos) << object.error().text;
}

// Refused: surrogates without their partner, a cut-off escape, a raw control byte in a string, an
// unterminated string, text after the object, nested objects, arrays of scalars, a leading zero, a
// bare word and an empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderRefuses,
    testing::Values(Refused{"LoneHighSurrogate", R"({"v":"\ud83d"})"},
                    Refused{"LoneLowSurrogate", R"({"v":"\ude00x"})"},
                    Refused{"EscapeCutShort", R"({"v":"\u00")"},
                    Refused{"RawControlCharacter", "{\"v\":\"a\x01\"}"}, Refused{"TornLine", R"({"v":"abc)"},
                    Refused{"TextAfter", R"({"v":1} x)"}, Refused{"NestedObject", R"({"v":{"w":1}})"},
                    Refused{"ArrayOfScalars", R"({"v":[1,2]})"}, Refused{"NotANumber", R"({"v":01})"},
                    Refused{"BareWord", R"({"v":nan})"}, Refused{"Empty", ""}),
    [](const testing::TestParamInfo<Refused>& row) { return std::string(row.param.name); });

TEST(JsonReader, ReadsBackWhatTheWriterWritesWithArraysOfObjectsAndNulls) {
    JsonArray steps;
    steps.Object(JsonObject().String("step", "flash").Number("ms", 12));
    const std::string line = JsonObject()
                                 .String("text", std::string("a\x1B]0;t\x07\r\n\"\\", 9))
                                 .Null("gone")
                                 .Array("steps", steps)
                                 .Text();
    const auto object = ReadJsonLine(line);
    ASSERT_TRUE(object) << object.error().text;
    EXPECT_EQ(object->values.at("text"), std::string("a\x1B]0;t\x07\r\n\"\\", 9));
    // A member written as null is left out of values.
    EXPECT_EQ(object->values.count("gone"), 0u);
    // arrays maps a name to a list of objects, each a map of member to text, so the number 12
    // reads back as "12".
    ASSERT_EQ(object->arrays.at("steps").size(), 1u);
    EXPECT_EQ(object->arrays.at("steps")[0].at("ms"), "12");
}

} // namespace
} // namespace ostrel
