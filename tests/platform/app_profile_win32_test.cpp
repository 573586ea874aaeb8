// The default profile on Windows: the current user's registry under Software\Helvor\<program name>,
// strings as REG_SZ and numbers as REG_DWORD, read back as the INI profile reads them.
#include "platform/app_profile.h"
#include "settings/com_profile.h"
#include "settings/history_profile.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <string>

// The test looks at the stored values' types and clears its key.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef GetProfileString
#undef GetProfileInt
#undef WriteProfileString
#undef WriteProfileSection

namespace ostrel {
namespace {

// This program's profile key, emptied before and after each test.
constexpr const wchar_t* kTestKey = L"Software\\Helvor\\test_platform";

class RegistryProfileTest : public ::testing::Test {
  protected:
    // SetUp deletes the whole key tree so values left by an earlier run or test cannot satisfy a
    // read. When the key is absent, the call's error is ignored.
    void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }
    // TearDown deletes the tree again so the test leaves nothing under the current user's
    // registry.
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey); }

    // The type of a stored value, REG_NONE when missing.
    static DWORD TypeOf(const wchar_t* section, const wchar_t* entry) {
        DWORD type = REG_NONE;
        // Each profile section is a subkey of kTestKey, so the value lives under kTestKey, a
        // backslash and the section name.
        const std::wstring key = std::wstring(kTestKey) + L"\\" + section;
        // RRF_RT_ANY accepts any stored type, and the null data and size pointers ask for the type
        // alone. Any failure, a missing key or value included, gives REG_NONE.
        if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), entry, RRF_RT_ANY, &type, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            return REG_NONE;
        }
        return type;
    }

    // A default-constructed profile, which the first test shows to use the registry key named by
    // DefaultPath.
    AppProfile profile;
};

TEST_F(RegistryProfileTest, LivesUnderTheProgramsNameAndNotInAFile) {
    // The default path is the registry key written out as text, not a file name.
    EXPECT_EQ(AppProfile::DefaultPath(), "HKEY_CURRENT_USER\\Software\\Helvor\\test_platform");
    EXPECT_EQ(profile.Path(), AppProfile::DefaultPath());
    ASSERT_TRUE(profile.WriteProfileString("COM_Settings", "ComPort", "COM5").ok());
    EXPECT_EQ(TypeOf(L"COM_Settings", L"ComPort"), static_cast<DWORD>(REG_SZ));

    // A profile given a file keeps to that file.
    test::TempDir dir;
    // Given a file path, the profile writes INI text with CRLF line ends, creating the missing
    // "sub" folder, and nothing of it reaches the registry.
    AppProfile file(dir.File("sub/profile.ini"));
    ASSERT_TRUE(file.WriteProfileInt("COM_Settings", "Baudrate", 9600).ok());
    EXPECT_EQ(test::ReadFile(dir.File("sub/profile.ini")), "[COM_Settings]\r\nBaudrate=9600\r\n");
    EXPECT_EQ(TypeOf(L"COM_Settings", L"Baudrate"), static_cast<DWORD>(REG_NONE));
}

TEST_F(RegistryProfileTest, StringsAndNumbersKeepTheirTypesAndReadEitherWay) {
    // One number and three strings go into section S, so each read below crosses types: numbers
    // read as text and strings read as numbers.
    ASSERT_TRUE(profile.WriteProfileInt("S", "Number", -5).ok());
    ASSERT_TRUE(profile.WriteProfileString("S", "Text", " 42 and more").ok());
    ASSERT_TRUE(profile.WriteProfileString("S", "Word", "abc").ok());
    ASSERT_TRUE(profile.WriteProfileString("S", "Empty", "").ok());
    EXPECT_EQ(TypeOf(L"S", L"Number"), static_cast<DWORD>(REG_DWORD));

    EXPECT_EQ(profile.GetProfileInt("S", "Number", 1), -5);
    // A REG_DWORD read as a string gives its signed decimal text, -5 as "-5".
    EXPECT_EQ(profile.GetProfileString("S", "Number"), "-5");
    // A string read as a number takes the leading digits after blanks: " 42 and more" gives 42.
    EXPECT_EQ(profile.GetProfileInt("S", "Text", 1), 42);
    // "abc" exists but has no digits, so it reads as 0 rather than the default 1.
    EXPECT_EQ(profile.GetProfileInt("S", "Word", 1), 0);
    EXPECT_EQ(profile.GetProfileInt("S", "Missing", 7), 7);
    EXPECT_EQ(profile.GetProfileInt("NoSuchSection", "Number", 7), 7);
    EXPECT_EQ(profile.GetProfileString("S", "Missing", "dflt"), "dflt");
    // An empty string is a present value, so FindProfileString gives "" and not nullopt, which
    // only a missing entry gives.
    EXPECT_EQ(profile.FindProfileString("S", "Empty"), std::optional<std::string>(""));
    EXPECT_EQ(profile.FindProfileString("S", "Missing"), std::nullopt);
}

TEST_F(RegistryProfileTest, NonAsciiNamesAndValuesComeBack) {
    const std::string entry = "Gr\xC3\xBC\xC3\x9F"
                              "e";
    const std::string value = "\xE2\x82\xAC 5 \xE6\x97\xA5";
    // Section, entry and value hold non-ASCII UTF-8 bytes and must come back byte for byte through
    // the registry's wide-character strings.
    ASSERT_TRUE(profile.WriteProfileString("Verlauf \xC3\xA4", entry, value).ok());
    EXPECT_EQ(profile.GetProfileString("Verlauf \xC3\xA4", entry), value);
}

TEST_F(RegistryProfileTest, ASectionWriteReplacesItsValuesOnly) {
    ASSERT_TRUE(profile.WriteProfileString("A", "Old", "1").ok());
    ASSERT_TRUE(profile.WriteProfileInt("A", "OldNumber", 2).ok());
    ASSERT_TRUE(profile.WriteProfileString("B", "Kept", "yes").ok());
    // The section write removes every old value of A, string or REG_DWORD alike, before storing
    // the new pairs. Section B is left as it was.
    ASSERT_TRUE(profile.WriteProfileSection("A", {{"New", "3"}, {"Other", "4"}}).ok());
    EXPECT_EQ(profile.FindProfileString("A", "Old"), std::nullopt);
    EXPECT_EQ(profile.FindProfileString("A", "OldNumber"), std::nullopt);
    EXPECT_EQ(profile.GetProfileString("A", "New"), "3");
    EXPECT_EQ(profile.GetProfileString("A", "Other"), "4");
    EXPECT_EQ(profile.GetProfileString("B", "Kept"), "yes");
}

TEST_F(RegistryProfileTest, PortSettingsAndHistoryRoundTripAsWithTheFile) {
    ComSettings written;
    written.BaudRate = 57600;
    written.Parity = kEvenParity;
    written.fOutX = 1;
    ASSERT_TRUE(WriteComSettings(profile, "COM7", written));
    // The baud rate goes to the registry as REG_DWORD, like the profile's other number writes.
    EXPECT_EQ(TypeOf(L"COM_Settings", L"Baudrate"), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(ReadComPortName(profile), "COM7");
    ComSettings read;
    ReadComSettings(profile, read);
    EXPECT_EQ(read.BaudRate, 57600u);
    EXPECT_EQ(read.Parity, kEvenParity);
    EXPECT_EQ(read.fOutX, 1);

    // Blanks at both ends and both kinds of quotes must survive the round trip unchanged.
    const std::vector<std::string> commands{"VER", " RD 4 ", "\"quoted\"", "'single'"};
    ASSERT_TRUE(WriteCommandHistory(profile, commands));
    EXPECT_EQ(ReadCommandHistory(profile, 100), commands);
}

} // namespace
} // namespace ostrel
