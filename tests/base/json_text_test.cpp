// JSON string literals: whatever bytes come in, a strict reader parses the text back.
#include "base/json_text.h"
#include "support/json_reader.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::JsonReader;

TEST(JsonString, AwkwardStringsReadBackAsTheyWere) {
    const std::string cases[] = {
        "plain",    "quote \" and backslash \\", "tab\tCR\rLF\n", std::string("nul\0bell\x07", 9), "\x7F",
        "ümlaut €", "\xF0\x9F\x98\x80",
    };
    for (const auto& text : cases) {
        const auto parsed = JsonReader::Parse(JsonString(text));
        ASSERT_TRUE(parsed) << JsonString(text);
        EXPECT_EQ(parsed->text, text);
    }
    // Bytes that are no UTF-8 come out as the Latin-1 characters of their values.
    const auto latin = JsonReader::Parse(JsonString("caf\xE9 \xC3"));
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->text, "caf\xC3\xA9 \xC3\x83");
    EXPECT_EQ(JsonString("\xED\xA0\x80"), "\"\\u00ED\\u00A0\\u0080\""); // an encoded surrogate is no UTF-8
}

TEST(JsonObject, MembersInOrderWithNullsForTheUnknown) {
    JsonObject inner;
    inner.Number("n", 7).Bool("b", false);
    JsonObject json;
    json.String("s", "x\"y").StringOrNull("none", std::nullopt).NumberOrNull("some", 3).Object("o", inner);
    EXPECT_EQ(json.Text(), "{\"s\":\"x\\\"y\",\"none\":null,\"some\":3,\"o\":{\"n\":7,\"b\":false}}");
    ASSERT_TRUE(JsonReader::Parse(json.Text()));
}

TEST(JsonArray, ElementsInOrderOnOneLineOrOnePerLine) {
    JsonArray array;
    array.String("a,b").Number(2).Object(JsonObject().Bool("ok", true));
    EXPECT_EQ(array.Text(), "[\"a,b\",2,{\"ok\":true}]");
    EXPECT_EQ(array.TextOnePerLine(), "[\n\"a,b\",\n2,\n{\"ok\":true}\n]");
    EXPECT_EQ(JsonArray().Text(), "[]");
    EXPECT_EQ(JsonArray().TextOnePerLine(), "[\n]");
    JsonObject json;
    json.Array("items", array).Array("none", JsonArray());
    EXPECT_EQ(json.Text(), "{\"items\":" + array.Text() + ",\"none\":[]}");
    ASSERT_TRUE(JsonReader::Parse(json.Text()));
    ASSERT_TRUE(JsonReader::Parse(array.TextOnePerLine()));
}

} // namespace
} // namespace ostrel
