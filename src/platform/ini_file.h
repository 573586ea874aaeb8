// Private-profile (INI) files with the Windows semantics: sections and keys match without regard to
// case, values are trimmed of blanks, the first write creates the file and the section, and a write
// keeps every other line of the file as it was.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// The largest INI file read; settings and profiles are a few kilobytes.
inline constexpr size_t kMaxIniFileBytes = 1024 * 1024;
// The buffer the Windows calls are usually given: values are cut to one character less.
inline constexpr size_t kProfileBufferChars = 260;

// The text of the INI file at path, as it is; empty when the file does not exist. Fails when it exists
// but cannot be read (see ReadWholeFile: not a regular file, larger than kMaxIniFileBytes, no
// permission, an I/O error).
Result<std::string> ReadIniFile(const std::string& path);

// The value of key in section, or defaultValue when the file, the section or the key is missing or the
// file cannot be read (callers that must tell these apart use ReadIniFile and IniLookup).
// At most maxChars - 1 characters are returned, as the Windows buffer would hold.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& path,
                                    size_t maxChars = kProfileBufferChars);
// The value read as a decimal integer (leading blanks, sign, digits), or defaultValue when missing or
// unreadable.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& path);
// Whether section, key and value can be written as they are without changing the file's structure: a
// control character (a CR or LF would start a line of its own, "[COM_Settings]" included), an '=' in a
// key or a ']' in a section name would. Fails with EINVAL naming the part and the character; the
// writers below refuse such an entry before the file is touched.
Status CheckIniEntry(std::string_view section, std::string_view key, std::string_view value);

// Writes key=value into section, replacing the file as a whole (base WriteFileAtomic). Fails, leaving
// the file as it was, when CheckIniEntry refuses the entry, when the file exists but cannot be read
// (ReadIniFile's error) or cannot be written.
Status WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                                 const std::string& path);

// Replaces every key of section with entries (key, value), in their order, with one write of the file;
// the file's other sections and lines are kept. Fails as WritePrivateProfileString fails (any entry
// CheckIniEntry refuses: then nothing is written).
Status WritePrivateProfileSection(std::string_view section,
                                  const std::vector<std::pair<std::string, std::string>>& entries,
                                  const std::string& path);

// An INI text read once into its lines, in order, each with its number and what it is; views into the
// text, which must outlive the document. The one reading of INI text: the lookups and writes below,
// the settings file, the profile and the station's recipe all see lines as it splits them. A UTF-8
// byte-order mark is no part of the first line; lines end at LF, a CR before it dropped.
class IniDocument {
  public:
    struct Line {
        enum class Kind {
            Blank,   // nothing but blanks
            Comment, // first non-blank character ';'
            Section, // "[name]" (the name runs to the first ']' or the line's end), blanks around it
            Key,     // "name = value": the first '=' splits; name and value trimmed, quotes kept
            Other,   // anything else (a line without '='); lookups pass over it
        };
        Kind kind = Kind::Blank;
        int number = 0;         // 1-based
        std::string_view raw;   // without its line end
        std::string_view name;  // the section's name or the key
        std::string_view value; // a key's value
        size_t begin = 0;       // offset of the line's first byte in the text
        size_t end = 0;         // offset of its line end
        size_t next = 0;        // offset of the next line
    };

    explicit IniDocument(std::string_view text);

    std::string_view Text() const { return text_; }
    const std::vector<Line>& Lines() const { return lines_; }
    // The value of the first key named key in any section named section (names without case, as
    // Windows compares them; a section given twice is searched in both), one pair of enclosing quotes
    // taken away; nothing when there is none.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

  private:
    std::string_view text_;
    std::vector<Line> lines_;
};

// Pure forms over the file's text, for tests and fuzzing.
std::string IniLookup(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view defaultValue, bool* found = nullptr);
std::string IniUpdate(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);
// text with the key lines of section (every section of that name) removed and entries written into
// it; a section that was not there is added at the end. Comments and blank lines are kept.
std::string IniReplaceSection(std::string_view text, std::string_view section,
                              const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace ostrel
