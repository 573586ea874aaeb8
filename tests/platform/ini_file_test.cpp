/*
 * Tests the INI text functions and the file profile built on them. IniLookup, IniUpdate,
 * IniReplaceSection and IniDocument work on text in memory. GetPrivateProfileString,
 * GetPrivateProfileInt, WritePrivateProfileString and WritePrivateProfileSection read and write a
 * file. The cases settle case-insensitive matching of sections and keys, trimming and quote
 * removal on lookup, and keeping the untouched lines and the byte-order mark on write. They also
 * settle that a write is refused when its file cannot be read or when its text would change the
 * file's structure.
 */
#include "platform/ini_file.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// One lookup row: the INI text, the section and key asked for, and the expected result. The
// default is always "dflt", so a row expecting "dflt" found nothing.
struct LookupCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected;
};

class IniLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookupTest, ReadsAsWindowsDoes) {
    const auto& c = GetParam();
    EXPECT_EQ(IniLookup(c.text, c.section, c.key, "dflt"), c.expected);
}

// The rows show several rules. Section and key match in any case. Blanks around key and value are
// trimmed, while quotes are removed and keep the blanks inside them. A value may hold '='. A line
// starting with ';' is a comment. Bytes above 0x7F come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLookupTest,
    ::testing::Values(
        LookupCase{"MissingKeyGivesDefault", "[settings]\r\nton=03\r\n", "settings", "tor", "dflt"},
        LookupCase{"MissingSectionGivesDefault", "[other]\r\nton=03\r\n", "settings", "ton", "dflt"},
        LookupCase{"KeyInOtherCase", "[settings]\r\nTON=03\r\n", "settings", "ton", "03"},
        LookupCase{"SectionInOtherCase", "[SETTINGS]\nton=03\n", "Settings", "ton", "03"},
        LookupCase{"BlanksAroundValueAreTrimmed", "[settings]\n ton =  07  \n", "settings", "ton", "07"},
        LookupCase{"QuotesAreRemoved", "[settings]\ndata=\" ab \"\n", "settings", "data", " ab "},
        LookupCase{"EmptyValueIsEmpty", "[settings]\ndata=\n", "settings", "data", ""},
        LookupCase{"SameKeyInAnotherSectionIgnored", "[a]\nx=1\n[b]\nx=2\n", "b", "x", "2"},
        LookupCase{"CommentLineIsNoKey", "[s]\n;x=1\nx=2\n", "s", "x", "2"},
        LookupCase{"ValueMayHoldEquals", "[s]\nx=a=b\n", "s", "x", "a=b"},
        LookupCase{"ByteOrderMarkBeforeFirstSection", "\xEF\xBB\xBF[s]\nx=1\n", "s", "x", "1"},
        LookupCase{"Latin1BytesAsTheyAre", "[s]\nx=\xE4\xF6\xFC\n", "s", "x", "\xE4\xF6\xFC"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(IniFileTest, WriteIntoAFileWithAByteOrderMarkKeepsItAndFindsTheFirstSection) {
    // A new key goes after the section's last key. The byte-order mark and the CRLF line ends are
    // kept.
    EXPECT_EQ(IniUpdate("\xEF\xBB\xBF[s]\r\nx=1\r\n", "s", "y", "\xE4"),
              "\xEF\xBB\xBF[s]\r\nx=1\r\ny=\xE4\r\n");
    // "S" finds "[s]", and the header keeps its spelling while the value changes.
    EXPECT_EQ(IniUpdate("\xEF\xBB\xBF[s]\r\nx=1\r\n", "S", "x", "2"), "\xEF\xBB\xBF[s]\r\nx=2\r\n");
}

// Each line with its number and what it is, as the settings file, the profile and the recipe see it.
TEST(IniDocumentTest, SplitsLinesWithTheirNumbersAndKinds) {
    using Kind = IniDocument::Line::Kind;
    // Seven lines. "stray" has no '=' and counts as Other. "[ Setup ]x" is still a section. The
    // final "k=" without a line end is a key with an empty value.
    const IniDocument doc(
        "\xEF\xBB\xBF[flash]\r\n; note\r\n\r\n image = \"a b.hex\" \r\nstray\n[ Setup ]x\nk=");
    const auto& lines = doc.Lines();
    ASSERT_EQ(lines.size(), 7u);
    const Kind kinds[] = {Kind::Section, Kind::Comment, Kind::Blank, Kind::Key,
                          Kind::Other,   Kind::Section, Kind::Key};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].kind, kinds[i]) << "line " << i + 1;
        // Line numbers start at 1.
        EXPECT_EQ(lines[i].number, static_cast<int>(i + 1));
    }
    EXPECT_EQ(lines[0].name, "flash");
    EXPECT_EQ(lines[0].raw, "[flash]"); // neither the byte-order mark nor the CR belongs to the line
    EXPECT_EQ(lines[3].name, "image");
    EXPECT_EQ(lines[3].value, "\"a b.hex\""); // the line keeps its quotes; a lookup takes them away
    // Blanks inside the brackets are trimmed from the section name.
    EXPECT_EQ(lines[5].name, "Setup");
    EXPECT_EQ(lines[6].value, "");
    // Find matches in any case and strips the quotes the line keeps.
    EXPECT_EQ(doc.Find("FLASH", "Image"), "a b.hex");
    // An empty value is found as "", while a key absent from the section gives nullopt.
    EXPECT_EQ(doc.Find("setup", "k"), "");
    EXPECT_EQ(doc.Find("setup", "image"), std::nullopt);
}

TEST(IniFileTest, FirstWriteCreatesFileAndSection) {
    test::TempDir dir;
    const std::string path = dir.File("Ostrel Terminal.ini");
    EXPECT_EQ(GetPrivateProfileString("settings", "ton", "", path), "");
    ASSERT_TRUE(WritePrivateProfileString("settings", "ton", "03", path));
    // A new file is written with CRLF line ends.
    EXPECT_EQ(test::ReadFile(path), "[settings]\r\nton=03\r\n");
    EXPECT_EQ(GetPrivateProfileString("settings", "ton", "", path), "03");
}

TEST(IniFileTest, WriteKeepsOtherSectionsAndLines) {
    test::TempDir dir;
    const std::string path = dir.File("a.ini");
    test::WriteFile(path, "; kept comment\n[other]\nx=1\n\n[settings]\nton=03\ntor=05\n\n[last]\ny=2\n");
    // The existing key matches in any case and is rewritten as "TON=12". The new "vmc" goes after
    // the section's last key and before the blank line, and the new section goes at the end. All
    // of these follow the file's "\n" line ends.
    ASSERT_TRUE(WritePrivateProfileString("Settings", "TON", "12", path));
    ASSERT_TRUE(WritePrivateProfileString("settings", "vmc", "1", path));
    ASSERT_TRUE(WritePrivateProfileString("new", "k", "v", path));
    EXPECT_EQ(
        test::ReadFile(path),
        "; kept comment\n[other]\nx=1\n\n[settings]\nTON=12\ntor=05\nvmc=1\n\n[last]\ny=2\n[new]\nk=v\n");
}

// A section replaced whole: its old keys go wherever they stood (in a repeated header too), comments
// and other sections stay.
TEST(IniFileTest, ReplacingASectionDropsItsOldKeysOnly) {
    const std::string text = "[a]\r\nx=1\r\n; note\r\ny=2\r\n[b]\r\nx=3\r\n[A]\r\nz=4\r\n";
    // Keys of section a go from both headers: x and y under "[a]" and z under "[A]". Both headers
    // and the comment stay, and the new pairs follow the comment.
    EXPECT_EQ(IniReplaceSection(text, "a", {{"k1", "v1"}, {"k2", "v2"}}),
              "[a]\r\n; note\r\nk1=v1\r\nk2=v2\r\n[b]\r\nx=3\r\n[A]\r\n");
    // An absent section is appended at the end with the file's "\n" line ends.
    EXPECT_EQ(IniReplaceSection("[b]\nx=3\n", "a", {{"k", "v"}}), "[b]\nx=3\n[a]\nk=v\n");
}

TEST(IniFileTest, ReadIsCutToTheBuffer) {
    test::TempDir dir;
    const std::string path = dir.File("a.ini");
    test::WriteFile(path, "[s]\nx=" + std::string(300, 'a') + "\n");
    // The 300-character value is read back cut to 259 characters.
    EXPECT_EQ(GetPrivateProfileString("s", "x", "", path).size(), 259u);
    // A missing key gives the integer default.
    EXPECT_EQ(GetPrivateProfileInt("s", "missing", 42, path), 42);
}

TEST(IniFileTest, UnwritableFileFailsWithoutDamage) {
    // A file in a missing directory cannot be written, and the write reports failure.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", "/nonexistent-dir/x.ini"));
}

TEST(IniFileTest, AbsentFileReadsAsEmpty) {
    test::TempDir dir;
    // An absent file is no error and reads as empty text, unlike the unreadable files below.
    auto text = ReadIniFile(dir.File("none.ini"));
    ASSERT_TRUE(text.ok()) << text.error().text;
    EXPECT_EQ(*text, "");
}

// A file that is there but cannot be read: the read says why, reads give the defaults, and a write
// leaves the file alone instead of replacing it with a single key.
struct UnreadableCase {
    const char* name;
    bool needsReadPermission; // the case relies on a mode that takes reading away
    // Creates whatever stands at the given path for the case.
    void (*prepare)(const std::string& path);
};

// What the test compares before and after: a replaced file would differ in kind or size.
struct Shape {
    bool directory;
    uintmax_t size;
    bool operator==(const Shape&) const = default;
};

Shape ShapeOf(const std::string& path) {
    const bool directory = std::filesystem::is_directory(path);
    // file_size would fail on a directory, so a directory's size counts as 0.
    return {directory, directory ? 0 : std::filesystem::file_size(path)};
}

class IniUnreadableFile : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(IniUnreadableFile, IsReportedAndNeverOverwritten) {
    test::TempDir dir;
    const std::string path = dir.File("a.ini");
    GetParam().prepare(path);
    // If the file still opens for reading, the mode took nothing away and the case is skipped.
    if (GetParam().needsReadPermission && std::ifstream(path).is_open()) {
        GTEST_SKIP() << "this user reads a file whatever its mode (root; Windows has no read permission bit)";
    }
    const Shape before = ShapeOf(path);

    auto text = ReadIniFile(path);
    ASSERT_FALSE(text.ok());
    // The path exists, so the error is not ENOENT; an absent file would read as empty and be
    // written.
    EXPECT_NE(text.error().code, ENOENT);
    EXPECT_EQ(GetPrivateProfileString("s", "x", "dflt", path), "dflt");
    EXPECT_EQ(GetPrivateProfileInt("s", "x", 7, path), 7);
    // The write is refused, so a file that could not be read is not replaced by one holding a
    // single key.
    EXPECT_FALSE(WritePrivateProfileString("s", "x", "2", path));
    EXPECT_EQ(ShapeOf(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniUnreadableFile,
    ::testing::Values(
        UnreadableCase{"OverTheSizeLimit", false,
                       [](const std::string& path) {
                           // The file is 8 bytes larger than kMaxIniFileBytes, so the read refuses
                           // it.
                           test::WriteFile(path, "[s]\nx=1\n" + std::string(kMaxIniFileBytes, ';'));
                       }},
        UnreadableCase{"Directory", false,
                       [](const std::string& path) { std::filesystem::create_directory(path); }},
        UnreadableCase{"NoReadPermission", true,
                       [](const std::string& path) {
                           test::WriteFile(path, "[s]\nx=1\ny=2\n");
                           // Only the owner's write bit is left, so there is no read permission.
                           std::filesystem::permissions(path, std::filesystem::perms::owner_write);
                       }}),
    [](const auto& row) { return std::string(row.param.name); });

// What would change the file's structure is refused before the file is touched, by both writers: a
// firmware file name with a line break must not become a "[COM_Settings]" section of its own.
struct StructureCase {
    const char* name;
    std::string section;
    std::string key;
    std::string value;
    const char* mentions; // the part and the character the refusal names
};

class IniStructureTest : public ::testing::TestWithParam<StructureCase> {};

TEST_P(IniStructureTest, IsRefusedAndTheFileKeptAsItWas) {
    const auto& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.File("Ostrel Terminal.ini");
    const std::string before = "[Download]\r\nFile=old.hex\r\n";
    test::WriteFile(path, before);

    // The single-key write is refused with EINVAL, and its text names the part and character.
    const Status one = WritePrivateProfileString(c.section, c.key, c.value, path);
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().code, EINVAL);
    EXPECT_NE(one.error().text.find(c.mentions), std::string::npos) << one.error().text;
    // A section write with one bad pair among good ones is refused as a whole.
    const Status whole = WritePrivateProfileSection(c.section, {{"ok", "1"}, {c.key, c.value}}, path);
    EXPECT_FALSE(whole);
    // The file is byte-for-byte what it was before either write.
    EXPECT_EQ(test::ReadFile(path), before);
}

// Control characters are named by hex code, such as "0x00" and "0x7F". An '=' in a key and a ']'
// in a section name are refused because they would split the key line or close the header early.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniStructureTest,
    ::testing::Values(StructureCase{"LineFeedInValue", "Download", "Path",
                                    "a.hex\n[COM_Settings]\nPort=ttyINJ", "value holds a line feed"},
                      StructureCase{"CarriageReturnInValue", "Download", "Path", "a.hex\r[COM_Settings]",
                                    "a carriage return"},
                      StructureCase{"OtherControlCharacterInValue", "Download", "Path",
                                    std::string("a\0b", 3), "0x00"},
                      StructureCase{"DeleteInValue", "Download", "Path", "a\x7F", "0x7F"},
                      StructureCase{"EqualsSignInKey", "Download", "Path=x", "a.hex", "key holds '='"},
                      StructureCase{"LineFeedInKey", "Download", "Pa\nth", "a.hex", "key holds a line feed"},
                      StructureCase{"BracketInSection", "Down]load", "Path", "a.hex", "section holds ']'"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(IniFileTest, AValueWithEqualsSignsBracketsAndUtf8IsWrittenAsItIs) {
    test::TempDir dir;
    const std::string path = dir.File("a.ini");
    // '=', brackets, ';' and UTF-8 bytes in a value are not refused. The read gives the same text
    // back, so a ';' inside a value does not start a comment.
    ASSERT_TRUE(WritePrivateProfileString("Download", "Path", "/home/an=na/[x]/Fürth; v2.hex", path));
    EXPECT_EQ(GetPrivateProfileString("Download", "Path", "", path), "/home/an=na/[x]/Fürth; v2.hex");
}

} // namespace
} // namespace ostrel
