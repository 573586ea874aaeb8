/*
 * Parses one line of JSON with a recursive-descent Reader that walks a string_view with a single
 * position. ReadJsonLine builds a Reader and calls Line, which reads the top object and accepts
 * only blanks after it. Object reads members: arrays go to Array, whose elements are read by
 * Object again with no array map, and everything else goes to Scalar, which picks String, a
 * literal word or Number. Each step returns false on failure, and Failed keeps only the first
 * reason, so Why and Where report the first error and the byte where reading stopped.
 */
#include "base/json_reader.h"

namespace ostrel {
namespace {

// Encodes a code point as 1 to 4 UTF-8 bytes chosen by its range: 0xE9 is below 0x800 and gives
// 0xC3 0xA9.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // Reached only by surrogate-pair results, which are at most 0x10FFFF; Escape rejects lone
        // surrogates before they get here.
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool Line(JsonLineObject& out) {
        if (!Object(out.values, &out.arrays)) {
            return false;
        }
        Blank();
        // Succeeds when the line ends right after '}' or its trailing blanks; otherwise pos_ is
        // left at the first extra byte for the report.
        return pos_ == text_.size() || Failed("text after the object");
    }
    const std::string& Why() const { return why_; }
    size_t Where() const { return pos_; }

  private:
    // Keeps only the first reason, so callers unwinding from an inner failure cannot overwrite the
    // real cause. It always returns false, so it can end a return expression.
    bool Failed(const char* why) {
        if (why_.empty()) {
            why_ = why;
        }
        return false;
    }
    // Returns '\0' past the end, which matches no character the parser expects, so callers need no
    // bounds check of their own.
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool Take(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) {
            return false;
        }
        ++pos_;
        return true;
    }
    void Blank() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n')) {
            ++pos_;
        }
    }

    // arrays null: an element of an array, which holds scalars only.
    bool Object(JsonFlatObject& values, std::map<std::string, std::vector<JsonFlatObject>>* arrays) {
        Blank();
        if (!Take('{')) {
            return Failed("no JSON object");
        }
        Blank();
        if (Take('}')) {
            return true;
        }
        do {
            Blank();
            std::string key;
            if (!String(key)) {
                return false;
            }
            Blank();
            if (!Take(':')) {
                return Failed("no ':' after a key");
            }
            Blank();
            // An array is recognised by its first character before anything is read. Inside an
            // array element there is no map to hold it, so a '[' there is refused.
            if (Peek() == '[') {
                if (arrays == nullptr) {
                    return Failed("an array inside an array's object");
                }
                std::vector<JsonFlatObject> items;
                if (!Array(items)) {
                    return false;
                }
                (*arrays)[key] = std::move(items);
                // A repeated key keeps its last value: an array drops an earlier scalar of the
                // same key, and a scalar drops an earlier array below, so each key sits in at most
                // one map.
                values.erase(key);
            } else {
                std::string value;
                bool null = false;
                if (!Scalar(value, null)) {
                    return false;
                }
                // A null removes the key, so an earlier value of that key is forgotten rather than
                // kept.
                if (null) {
                    values.erase(key);
                } else {
                    values[key] = std::move(value);
                }
                if (arrays != nullptr) {
                    arrays->erase(key);
                }
            }
            Blank();
        } while (Take(','));
        // A trailing comma such as {"a":1,} fails earlier, because String then finds no opening
        // quote.
        return Take('}') || Failed("no '}' at the object's end");
    }

    bool Array(std::vector<JsonFlatObject>& items) {
        // Object calls Array only after Peek saw '[', so the bracket is skipped without a check.
        ++pos_; // '['
        Blank();
        if (Take(']')) {
            return true;
        }
        do {
            Blank();
            // Only objects may be elements: ["x"] or [1] fails here.
            if (Peek() != '{') {
                return Failed("an array of anything but objects");
            }
            items.emplace_back();
            // Passing nullptr forbids arrays inside the element, which keeps the nesting at one
            // level.
            if (!Object(items.back(), nullptr)) {
                return false;
            }
            Blank();
        } while (Take(','));
        return Take(']') || Failed("no ']' at the array's end");
    }

    bool Hex4(unsigned& code) {
        if (text_.size() - pos_ < 4) {
            return Failed("a \\u escape cut short");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            code <<= 4;
            if (IsDigit(c)) {
                code |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return Failed("a \\u escape that is no 4 hex digits");
            }
        }
        return true;
    }

    bool Escape(std::string& out) {
        const char e = Peek();
        ++pos_;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out += e;
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'u':
            break;
        default:
            return Failed("an unknown escape");
        }
        unsigned code = 0;
        if (!Hex4(code)) {
            return false;
        }
        // A low surrogate is valid only right after a high one, and the branch below reads that
        // one itself.
        if (code >= 0xDC00 && code < 0xE000) {
            return Failed("a lone low surrogate");
        }
        if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low >= 0xE000) {
                return Failed("a high surrogate without its low one");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, code);
        return true;
    }

    bool String(std::string& out) {
        if (!Take('"')) {
            return Failed("no string where one belongs");
        }
        while (pos_ < text_.size()) {
            // Bytes of 0x80 and above pass through unchanged, so UTF-8 in the line is copied
            // without being checked.
            const char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return Failed("a control character inside a string");
            }
            if (c != '\\') {
                out += c;
            } else if (!Escape(out)) {
                return false;
            }
        }
        return Failed("a string without its closing quote");
    }

    // A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool Number(std::string& out) {
        const size_t start = pos_;
        Take('-');
        // A leading 0 takes no further integer digits, so "01" reads as 0 and Object then fails on
        // the stray '1'.
        if (!Take('0')) {
            if (!IsDigit(Peek())) {
                return Failed("no JSON value");
            }
            while (IsDigit(Peek())) {
                ++pos_;
            }
        }
        if (Take('.')) {
            if (!IsDigit(Peek())) {
                return Failed("a number without digits after its point");
            }
            while (IsDigit(Peek())) {
                ++pos_;
            }
        }
        // The exponent's sign is optional and may be '+' or '-'.
        if (Take('e') || Take('E')) {
            if (!Take('+')) {
                Take('-');
            }
            if (!IsDigit(Peek())) {
                return Failed("a number without digits in its exponent");
            }
            while (IsDigit(Peek())) {
                ++pos_;
            }
        }
        // The number is kept exactly as written, such as "-1.5e3", with no conversion, so no range
        // limit applies here.
        out = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    bool Word(std::string_view word) {
        // substr stops at the end of the text, so a cut-short word such as "tru" simply does not
        // match.
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    bool Scalar(std::string& out, bool& null) {
        if (Peek() == '"') {
            return String(out);
        }
        if (Peek() == '{') {
            return Failed("a nested object");
        }
        // A word is matched by its letters alone: "trueX" reads true, and Object then fails on the
        // X.
        for (const std::string_view word : {"true", "false"}) {
            if (Word(word)) {
                out = std::string(word);
                return true;
            }
        }
        if (Word("null")) {
            null = true;
            return true;
        }
        // Anything that is not a string, an object or a word must be a number; '[' never gets here
        // because Object sends it to Array.
        return Number(out);
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::string why_;
};

} // namespace

Result<JsonLineObject> ReadJsonLine(std::string_view line) {
    JsonLineObject object;
    Reader reader(line);
    if (!reader.Line(object)) {
        // Where counts from zero, so 1 is added and the message counts bytes from 1.
        return Error{0, "not a JSON object line: " + reader.Why() + " (at byte " +
                            std::to_string(reader.Where() + 1) + ")"};
    }
    return object;
}

} // namespace ostrel
