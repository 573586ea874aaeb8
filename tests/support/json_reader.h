// A strict JSON reader for tests that read back what `ostrel ... --json` printed (RFC 8259: one value,
// whitespace around it; strings with their escapes, \u escapes written out as UTF-8). Small on purpose:
// it only has to tell whether the output parses and give its members.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::test {

// Every field is always present, but only those matching type are filled; the others keep their
// defaults.
struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;
    // members is a sorted map, so this keeps the names in text order, each once, for tests that
    // check the order.
    std::vector<std::string> order; // member names as they came

    bool Has(const std::string& key) const { return members.count(key) != 0; }
    // The member key (a null value when there is none).
    const JsonValue& operator[](const std::string& key) const {
        // A shared static null lets a lookup of a missing key return without inserting anything,
        // and lookups can chain: v["a"]["b"] with no "a" yields null.
        static const JsonValue none;
        auto it = members.find(key);
        return it == members.end() ? none : it->second;
    }
    bool IsNull() const { return type == Type::Null; }
};

// Recursive descent with one cursor, pos_, over the text. Each method advances pos_ past what it
// accepts; after a failure pos_ is left wherever it stopped, and Parse discards everything.
class JsonReader {
  public:
    // The value text holds, or nothing when it is not exactly one JSON value.
    static std::optional<JsonValue> Parse(std::string_view text) {
        JsonReader reader(text);
        JsonValue value;
        reader.Space();
        if (!reader.Value(value, 0)) {
            return std::nullopt;
        }
        reader.Space();
        // Text left after the value fails, so "1 2" or "{} x" gives nothing.
        if (reader.pos_ != text.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Only the four JSON whitespace characters are skipped; any other, such as a form feed, makes
    // the parse fail.
    void Space() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool Literal(std::string_view word) {
        // substr clamps at the end of the text, so a short tail simply fails the comparison.
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }
    bool Value(JsonValue& out, int depth) {
        // Any value deeper than 64 is refused, which bounds the recursion; a number inside 65
        // nested arrays sits at depth 65 and fails.
        if (depth > 64 || pos_ >= text_.size()) {
            return false;
        }
        const char c = text_[pos_];
        if (c == '{') {
            return Object(out, depth);
        }
        if (c == '[') {
            return Array(out, depth);
        }
        if (c == '"') {
            out.type = JsonValue::Type::String;
            return String(out.text);
        }
        if (Literal("null")) {
            out.type = JsonValue::Type::Null;
            return true;
        }
        if (Literal("true") || Literal("false")) {
            out.type = JsonValue::Type::Bool;
            // After a literal, its last two characters tell which one it was: "true" ends in "ue",
            // "false" in "se".
            out.boolean = text_[pos_ - 1] == 'e' && text_[pos_ - 2] == 'u';
            return true;
        }
        // Anything else is tried as a number, and Number fails on a letter, so text such as "nul"
        // or "True" is refused.
        return Number(out);
    }
    bool Number(JsonValue& out) {
        const size_t start = pos_;
        auto digits = [&] {
            const size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ > from;
        };
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        // A leading zero is taken alone, so in "01" the "1" stays unread and the parse fails
        // afterwards.
        if (pos_ < text_.size() && text_[pos_] == '0') {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!digits()) {
                return false;
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (!digits()) {
                return false;
            }
        }
        out.type = JsonValue::Type::Number;
        // stod sees only text that has already matched the JSON number grammar; for example,
        // "-1.5e2" gives -150.
        out.number = std::stod(std::string(text_.substr(start, pos_ - start)));
        return true;
    }
    // Encodes a code point as 1 to 4 UTF-8 bytes, chosen by its range; for example, U+00E9 gives
    // C3 A9.
    static void Utf8(uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Reads exactly four hex digits in either case; pos_ moves on even past a bad digit, since the
    // parse fails then anyway.
    bool Hex4(uint32_t& code) {
        if (pos_ + 4 > text_.size()) {
            return false;
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }
    bool String(std::string& out) {
        // Callers only reach this with pos_ on the opening quote.
        ++pos_; // the opening quote
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false; // control characters must be escaped
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (pos_ >= text_.size()) {
                return false;
            }
            const char e = text_[pos_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t code = 0;
                if (!Hex4(code)) {
                    return false;
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    uint32_t low = 0;
                    if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return false;
                }
                Utf8(code, out);
                break;
            }
            default:
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    bool Array(JsonValue& out, int depth) {
        out.type = JsonValue::Type::Array;
        ++pos_;
        Space();
        // Only an array with no items closes right after "["; after an item, "," must be followed
        // by a value, so "[1,]" fails in Number.
        if (Literal("]")) {
            return true;
        }
        for (;;) {
            JsonValue item;
            Space();
            if (!Value(item, depth + 1)) {
                return false;
            }
            out.items.push_back(std::move(item));
            Space();
            if (Literal("]")) {
                return true;
            }
            if (!Literal(",")) {
                return false;
            }
        }
    }
    bool Object(JsonValue& out, int depth) {
        out.type = JsonValue::Type::Object;
        ++pos_;
        Space();
        if (Literal("}")) {
            return true;
        }
        for (;;) {
            Space();
            std::string key;
            // Names must be strings; a bare word or a number as a key fails.
            if (pos_ >= text_.size() || text_[pos_] != '"' || !String(key)) {
                return false;
            }
            Space();
            if (!Literal(":")) {
                return false;
            }
            Space();
            JsonValue value;
            // The duplicate check runs after the value has been parsed, and fails the whole parse.
            if (!Value(value, depth + 1) || out.members.count(key) != 0) {
                return false; // duplicate names are refused: ours never repeat one
            }
            out.order.push_back(key);
            out.members.emplace(key, std::move(value));
            Space();
            if (Literal("}")) {
                return true;
            }
            if (!Literal(",")) {
                return false;
            }
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

} // namespace ostrel::test
