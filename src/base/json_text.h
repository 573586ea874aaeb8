// JSON text as the programs write it: string literals that stay valid JSON whatever bytes a reader or a
// file sent, and the one builder of objects and arrays that every `--json` output and the station's
// results log use. Pure; nothing here reads or writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// text as a JSON string literal, quotes included: " and \ escaped, LF, CR and TAB as \n, \r and \t, other
// control characters and DEL as \u00XX; well-formed UTF-8 is kept as it is, and any other byte is
// written as the Latin-1 character of its value (\u00XX), so the output is valid UTF-8 and no byte is
// lost. Never fails.
std::string JsonString(std::string_view text);

// A JSON object written member by member, in the order added, on one line. Keys are escaped as values
// are; adding a key twice writes it twice (callers do not).
class JsonArray;

class JsonObject {
  public:
    JsonObject& String(std::string_view key, std::string_view value);
    // null when value is empty (nothing known).
    JsonObject& StringOrNull(std::string_view key, const std::optional<std::string>& value);
    JsonObject& Number(std::string_view key, uint64_t value);
    // null when value is empty.
    JsonObject& NumberOrNull(std::string_view key, const std::optional<uint64_t>& value);
    JsonObject& Bool(std::string_view key, bool value);
    JsonObject& Null(std::string_view key);
    JsonObject& Object(std::string_view key, const JsonObject& value);
    JsonObject& Array(std::string_view key, const JsonArray& value);
    // Adds value as it stands: it must be valid JSON (a programmer's promise, not checked).
    JsonObject& Raw(std::string_view key, std::string_view json);
    // The object, braces included.
    std::string Text() const;

  private:
    std::string body_;
};

// A JSON array written element by element, in the order added.
class JsonArray {
  public:
    JsonArray& String(std::string_view value);
    JsonArray& Number(uint64_t value);
    JsonArray& Object(const JsonObject& value);
    // Adds value as it stands: it must be valid JSON (a programmer's promise, not checked).
    JsonArray& Raw(std::string_view json);
    size_t Size() const { return items_.size(); }
    // The array on one line, brackets included: [a,b].
    std::string Text() const;
    // The array with each element on a line of its own, as listings print it: "[\na,\nb\n]" ("[\n]"
    // when empty).
    std::string TextOnePerLine() const;

  private:
    std::vector<std::string> items_;
};

} // namespace ostrel
