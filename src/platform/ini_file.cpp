/*
 * Splits INI text once into Lines carrying byte offsets into it; lookups walk those lines and
 * track whether the latest header names the section, without regard to case. Writes splice key
 * lines into the original text at those offsets, so comments, untouched bytes and line ends stay
 * as they were. The file functions read the whole file (a missing one reads as empty text), apply
 * a pure text function and store the result with WriteFileAtomic, after CheckIniEntry accepts the
 * entry.
 */
#include "platform/ini_file.h"

#include "base/text.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ostrel {
namespace {

using Line = IniDocument::Line;

// A UTF-8 byte-order mark, as some editors write at the start of a file.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

Line ParseLine(std::string_view raw) {
    Line line;
    line.raw = raw;
    std::string_view t = Trim(raw);
    if (t.empty()) {
        return line;
    }
    if (t.front() == ';') {
        line.kind = Line::Kind::Comment;
        return line;
    }
    if (t.front() == '[') {
        auto close = t.find(']');
        line.kind = Line::Kind::Section;
        // A missing ']' lets the name run to the line's end; text after ']' is ignored, so "[Port
        // ] x" names Port.
        line.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return line;
    }
    // The first '=' splits: "a=b=c" gives key a and value b=c.
    auto eq = t.find('=');
    if (eq == std::string_view::npos) {
        line.kind = Line::Kind::Other;
        return line;
    }
    line.kind = Line::Kind::Key;
    line.name = Trim(t.substr(0, eq));
    line.value = Trim(t.substr(eq + 1));
    return line;
}

std::string Unquote(std::string_view v) {
    // Only a matching pair goes: a value that opens with a double quote and closes with a single
    // one keeps both, and a lone quote character is kept.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

bool IsSection(const Line& line) {
    return line.kind == Line::Kind::Section;
}

bool IsKey(const Line& line, std::string_view key) {
    return line.kind == Line::Kind::Key && EqualNoCase(line.name, key);
}

} // namespace

Result<std::string> ReadIniFile(const std::string& path) {
    auto text = ReadWholeFile(path, kMaxIniFileBytes);
    // Only absence reads as empty text; any other error is passed on, so the writers never replace
    // a file they could not read.
    if (!text && text.error().code == ENOENT) {
        return std::string(); // not written yet: every key has its default
    }
    return text;
}

IniDocument::IniDocument(std::string_view text) : text_(text) {
    // The mark is no part of the first line (a section header there still counts); a write keeps it,
    // as it keeps every byte before the lines it changes.
    size_t pos = text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
    int number = 0;
    while (pos < text.size()) {
        const size_t nl = text.find('\n', pos);
        const size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (end > pos && text[end - 1] == '\r') {
            --end;
        }
        Line line = ParseLine(text.substr(pos, end - pos));
        line.number = ++number;
        line.begin = pos;
        line.end = end;
        line.next = next;
        lines_.push_back(line);
        pos = next;
    }
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    bool inSection = false;
    for (const Line& line : lines_) {
        if (IsSection(line)) {
            // Re-decided at every header, so a section given twice is searched in both; keys above
            // any header are never found.
            inSection = EqualNoCase(line.name, section);
        } else if (inSection && IsKey(line, key)) {
            return Unquote(line.value);
        }
    }
    return std::nullopt;
}

std::string IniLookup(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view defaultValue, bool* found) {
    std::optional<std::string> value = IniDocument(text).Find(section, key);
    if (found) {
        *found = value.has_value();
    }
    return value ? std::move(*value) : std::string(Trim(defaultValue));
}

std::string IniUpdate(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
    // New lines follow the text: CRLF when any CRLF is present or the text is empty, else LF.
    const std::string eol = (text.find("\r\n") != std::string_view::npos || text.empty()) ? "\r\n" : "\n";
    const std::string newLine = std::string(key) + "=" + std::string(value);
    bool inSection = false;
    std::optional<size_t> insertAt; // offset after the last non-blank line of the section
    const IniDocument document(text);
    for (const Line& line : document.Lines()) {
        if (IsSection(line)) {
            if (inSection) {
                // Only the first section of that name is updated or extended; as Find takes the
                // first match in file order, the key written there is the one read back.
                break;
            }
            inSection = EqualNoCase(line.name, section);
            if (inSection) {
                insertAt = line.next;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (IsKey(line, key)) {
            std::string out(text.substr(0, line.begin));
            out += newLine;
            out += text.substr(line.end);
            return out;
        }
        // Blank lines do not move the insertion point, so a new key goes above the blank lines
        // that separate this section from the next.
        if (line.kind != Line::Kind::Blank) {
            insertAt = line.next;
        }
    }
    std::string out(text);
    if (insertAt) {
        std::string piece = newLine + eol;
        if (*insertAt == text.size() && !text.empty() && text.back() != '\n') {
            // The last line has no line end: "[S]\r\na=1" (8 bytes) with b=2 has insertAt 8 and
            // becomes "[S]\r\na=1\r\nb=2\r\n".
            piece = eol + piece;
        }
        out.insert(*insertAt, piece);
        return out;
    }
    if (!out.empty() && out.back() != '\n') {
        out += eol;
    }
    // No such section: it is appended, so empty text becomes "[S]\r\nk=v\r\n".
    out += "[" + std::string(section) + "]" + eol + newLine + eol;
    return out;
}

std::string IniReplaceSection(std::string_view text, std::string_view section,
                              const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    size_t kept = 0; // text before this offset has been copied or dropped
    bool inSection = false;
    const IniDocument document(text);
    for (const Line& line : document.Lines()) {
        if (IsSection(line)) {
            inSection = EqualNoCase(line.name, section);
            continue;
        }
        if (inSection && line.kind == Line::Kind::Key) {
            out += text.substr(kept, line.begin - kept);
            // Skipping to next drops the key line with its line end; comments and blank lines in
            // the section are still copied.
            kept = line.next;
        }
    }
    out += text.substr(kept);
    for (const auto& [key, value] : entries) {
        // Each call parses the text again: entries land in order in the first section of that name
        // (the first entry adding it if absent), and a key given twice keeps its later value.
        out = IniUpdate(out, section, key, value);
    }
    return out;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& path, size_t maxChars) {
    auto text = ReadIniFile(path);
    std::string value = text ? IniLookup(*text, section, key, defaultValue) : std::string(Trim(defaultValue));
    // A maxChars of 0 leaves the value whole; otherwise maxChars - 1 bytes are kept, 259 for
    // kProfileBufferChars.
    if (maxChars > 0 && value.size() > maxChars - 1) {
        value.resize(maxChars - 1);
    }
    return value;
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& path) {
    auto text = ReadIniFile(path);
    if (!text) {
        return defaultValue;
    }
    bool found = false;
    std::string value = IniLookup(*text, section, key, {}, &found);
    if (!found) {
        return defaultValue;
    }
    // strtol stops at the first non-digit: "12abc" gives 12, and a found but non-numeric value
    // gives 0, not the default.
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

namespace {

// The first character of text that would change an INI line's structure: a control character, or one of
// the extra characters given (the key's '=', the section's ']').
std::optional<char> StructureCharacter(std::string_view text, std::string_view extra) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as unsigned bytes, so bytes from 0x80 up, as in UTF-8 text, pass; DEL (0x7F)
        // counts as a control character.
        if (byte < 0x20 || byte == 0x7F || extra.find(c) != std::string_view::npos) {
            return c;
        }
    }
    return std::nullopt;
}

std::string CharacterName(char c) {
    switch (c) {
    case '\r':
        return "a carriage return";
    case '\n':
        return "a line feed";
    case '=':
    case ']':
        return std::string("'") + c + "'";
    default: {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
        return std::string("the control character ") + code;
    }
    }
}

} // namespace

Status CheckIniEntry(std::string_view section, std::string_view key, std::string_view value) {
    const struct {
        const char* part;
        std::string_view text;
        std::string_view extra;
    } parts[] = {{"section", section, "]"}, {"key", key, "="}, {"value", value, ""}};
    for (const auto& part : parts) {
        if (const auto c = StructureCharacter(part.text, part.extra)) {
            Error error(EINVAL, std::string("the ") + part.part + " holds " + CharacterName(*c) +
                                    ", which a settings file cannot keep");
            error.step = "write settings";
            error.subject = std::string(key);
            return error;
        }
    }
    return {};
}

Status WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                                 const std::string& path) {
    // Refused before the file is read, so a refused entry never touches it.
    if (Status fits = CheckIniEntry(section, key, value); !fits) {
        return fits;
    }
    // A file that exists but cannot be read is left alone: writing it would lose every other line.
    auto text = ReadIniFile(path);
    if (!text) {
        return text.error();
    }
    std::string updated = IniUpdate(*text, section, key, value);
    // Replaced as a whole, so a failed write never leaves half a file.
    return WriteFileAtomic(path, updated);
}

Status WritePrivateProfileSection(std::string_view section,
                                  const std::vector<std::pair<std::string, std::string>>& entries,
                                  const std::string& path) {
    for (const auto& [key, value] : entries) {
        // Every entry is checked before the file is read, so one refused entry means nothing is
        // written.
        if (Status fits = CheckIniEntry(section, key, value); !fits) {
            return fits;
        }
    }
    auto text = ReadIniFile(path);
    if (!text) {
        return text.error();
    }
    return WriteFileAtomic(path, IniReplaceSection(*text, section, entries));
}

} // namespace ostrel
