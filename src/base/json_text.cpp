/*
 * Writes JSON text by concatenation: JsonString escapes one literal, and each typed adder of
 * JsonObject and JsonArray turns its value into JSON text and hands it to Raw. JsonObject keeps
 * its members as one growing comma-separated body and adds the braces only in Text. JsonArray
 * keeps each element apart and joins them when Text or TextOnePerLine is called. A nested object
 * or array goes in as its Text at the moment it is added, so later changes to it are not seen.
 */
#include "base/json_text.h"

#include "base/hex_text.h"
#include "base/utf8.h"

namespace ostrel {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A nonzero length copies that many bytes as one sequence; zero falls through and
            // escapes this byte alone.
            if (const size_t length = WellFormedLength(text, i)) {
                out.append(text, i, length);
                i += length;
                continue;
            }
            out += "\\u00" + HexNumber(c, 2); // a stray byte read as Latin-1
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00" + HexNumber(c, 2);
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

JsonObject& JsonObject::String(std::string_view key, std::string_view value) {
    return Raw(key, JsonString(value));
}

JsonObject& JsonObject::StringOrNull(std::string_view key, const std::optional<std::string>& value) {
    return value ? String(key, *value) : Null(key);
}

JsonObject& JsonObject::Number(std::string_view key, uint64_t value) {
    return Raw(key, std::to_string(value));
}

JsonObject& JsonObject::NumberOrNull(std::string_view key, const std::optional<uint64_t>& value) {
    return value ? Number(key, *value) : Null(key);
}

JsonObject& JsonObject::Bool(std::string_view key, bool value) {
    return Raw(key, value ? "true" : "false");
}

JsonObject& JsonObject::Null(std::string_view key) {
    return Raw(key, "null");
}

JsonObject& JsonObject::Object(std::string_view key, const JsonObject& value) {
    return Raw(key, value.Text());
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
    // The comma goes before every member but the first, decided by whether the body is still
    // empty.
    if (!body_.empty()) {
        body_ += ',';
    }
    body_ += JsonString(key);
    body_ += ':';
    body_ += json;
    return *this;
}

std::string JsonObject::Text() const {
    return "{" + body_ + "}";
}

JsonObject& JsonObject::Array(std::string_view key, const JsonArray& value) {
    return Raw(key, value.Text());
}

JsonArray& JsonArray::String(std::string_view value) {
    return Raw(JsonString(value));
}

JsonArray& JsonArray::Number(uint64_t value) {
    return Raw(std::to_string(value));
}

JsonArray& JsonArray::Object(const JsonObject& value) {
    return Raw(value.Text());
}

JsonArray& JsonArray::Raw(std::string_view json) {
    items_.emplace_back(json);
    return *this;
}

std::string JsonArray::Text() const {
    std::string out = "[";
    for (size_t i = 0; i < items_.size(); ++i) {
        // No comma comes before the first element: the items a and b give [a,b].
        out += (i == 0 ? "" : ",") + items_[i];
    }
    return out + "]";
}

std::string JsonArray::TextOnePerLine() const {
    std::string out = "[";
    for (size_t i = 0; i < items_.size(); ++i) {
        out += (i == 0 ? "\n" : ",\n") + items_[i];
    }
    return out + "\n]";
}

} // namespace ostrel
