#include "platform/ini_file.h"

#include "platform/file_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ostrel {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && blank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// One line of the file, split into what a lookup needs.
struct Line {
    std::string_view raw; // without its line end
    bool isSection = false;
    std::string_view name;  // section name or key
    std::string_view value; // for key lines
    bool isKey = false;
};

Line ParseLine(std::string_view raw) {
    Line line;
    line.raw = raw;
    std::string_view t = Trim(raw);
    if (t.empty() || t.front() == ';') {
        return line;
    }
    if (t.front() == '[') {
        auto close = t.find(']');
        line.isSection = true;
        line.name = Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return line;
    }
    auto eq = t.find('=');
    if (eq == std::string_view::npos) {
        return line;
    }
    line.isKey = true;
    line.name = Trim(t.substr(0, eq));
    line.value = Trim(t.substr(eq + 1));
    return line;
}

// The file's lines, each with the offset where it starts and where its line end begins.
struct Span {
    size_t begin, end, next;
};

// A UTF-8 byte-order mark, as some editors write at the start of a file.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::vector<Span> SplitLines(std::string_view text) {
    std::vector<Span> spans;
    // The mark is no part of the first line (a section header there still counts); a write keeps it,
    // as it keeps every byte before the lines it changes.
    size_t pos = text.substr(0, kUtf8Bom.size()) == kUtf8Bom ? kUtf8Bom.size() : 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (end > pos && text[end - 1] == '\r') {
            --end;
        }
        spans.push_back({pos, end, next});
        pos = next;
    }
    return spans;
}

std::string Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

} // namespace

Result<std::string> ReadIniFile(const std::string& path) {
    auto text = ReadWholeFile(path, kMaxIniFileBytes);
    if (!text && text.error().code == ENOENT) {
        return std::string(); // not written yet: every key has its default
    }
    return text;
}

std::string IniLookup(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view defaultValue, bool* found) {
    if (found) {
        *found = false;
    }
    bool inSection = false;
    for (const Span& s : SplitLines(text)) {
        Line line = ParseLine(text.substr(s.begin, s.end - s.begin));
        if (line.isSection) {
            inSection = EqualNoCase(line.name, section);
            continue;
        }
        if (inSection && line.isKey && EqualNoCase(line.name, key)) {
            if (found) {
                *found = true;
            }
            return Unquote(line.value);
        }
    }
    return std::string(Trim(defaultValue));
}

std::string IniUpdate(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
    const std::string eol = (text.find("\r\n") != std::string_view::npos || text.empty()) ? "\r\n" : "\n";
    const std::string newLine = std::string(key) + "=" + std::string(value);
    std::vector<Span> spans = SplitLines(text);
    bool inSection = false;
    std::optional<size_t> insertAt; // offset after the last non-blank line of the section
    for (const Span& s : spans) {
        Line line = ParseLine(text.substr(s.begin, s.end - s.begin));
        if (line.isSection) {
            if (inSection) {
                break;
            }
            inSection = EqualNoCase(line.name, section);
            if (inSection) {
                insertAt = s.next;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (line.isKey && EqualNoCase(line.name, key)) {
            std::string out(text.substr(0, s.begin));
            out += newLine;
            out += text.substr(s.end);
            return out;
        }
        if (!Trim(line.raw).empty()) {
            insertAt = s.next;
        }
    }
    std::string out(text);
    if (insertAt) {
        std::string piece = newLine + eol;
        if (*insertAt == text.size() && !text.empty() && text.back() != '\n') {
            piece = eol + piece;
        }
        out.insert(*insertAt, piece);
        return out;
    }
    if (!out.empty() && out.back() != '\n') {
        out += eol;
    }
    out += "[" + std::string(section) + "]" + eol + newLine + eol;
    return out;
}

std::string IniReplaceSection(std::string_view text, std::string_view section,
                              const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    size_t kept = 0; // text before this offset has been copied or dropped
    bool inSection = false;
    for (const Span& s : SplitLines(text)) {
        const Line line = ParseLine(text.substr(s.begin, s.end - s.begin));
        if (line.isSection) {
            inSection = EqualNoCase(line.name, section);
            continue;
        }
        if (inSection && line.isKey) {
            out += text.substr(kept, s.begin - kept);
            kept = s.next;
        }
    }
    out += text.substr(kept);
    for (const auto& [key, value] : entries) {
        out = IniUpdate(out, section, key, value);
    }
    return out;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& path, size_t maxChars) {
    auto text = ReadIniFile(path);
    std::string value = text ? IniLookup(*text, section, key, defaultValue) : std::string(Trim(defaultValue));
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
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

Status WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                                 const std::string& path) {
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
    auto text = ReadIniFile(path);
    if (!text) {
        return text.error();
    }
    return WriteFileAtomic(path, IniReplaceSection(*text, section, entries));
}

} // namespace ostrel
