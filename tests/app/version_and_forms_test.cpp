#include "app/about_dlg.h"
#include "app/file_version.h"
#include "app/port_settings_form.h"
#include "version_block.h"

#include <gtest/gtest.h>
#include <ostream>

namespace ostrel {
namespace {

TEST(VersionTest, AboutBoxTakesItsTextsFromTheVersionBlock) {
    CAboutDlg about;
    EXPECT_EQ(about.versionText, "V1.161"); // the template's until initialised
    // The fields change only here: OnInitDialog has to run before any of them reflects the version
    // block.
    about.OnInitDialog();
    EXPECT_EQ(about.caption, "Ostrel Terminal");
    EXPECT_EQ(about.productName, "Ostrel Terminal");
    // The shown version is the block's product version with a "V" put in front of it.
    EXPECT_EQ(about.versionText, std::string("V") + version::kProductVersion);
    EXPECT_EQ(about.copyright, version::kLegalCopyright);
}

TEST(VersionTest, ValuesOnlyWhileOpenAndMissingOnesAreEmpty) {
    CFileVersion version;
    EXPECT_EQ(version.GetProductName(), "");
    ASSERT_TRUE(version.Open());
    EXPECT_EQ(version.GetProductName(), "Ostrel Terminal");
    // An unknown value name yields an empty string rather than a failure.
    EXPECT_EQ(version.QueryValue("NoSuchValue"), "");
    version.Close();
    // After Close even a known name such as ProductVersion gives an empty string.
    EXPECT_EQ(version.QueryValue("ProductVersion"), "");
}

struct BaudCase {
    const char* name;
    const char* text;
    uint32_t expected; // 0: refused
};

// Test listings show the row name, not the row's bytes.
void PrintTo(const BaudCase& row, std::ostream* os) {
    *os << row.name;
}

class BaudRateTest : public ::testing::TestWithParam<BaudCase> {};

TEST_P(BaudRateTest, ParsesTypedRates) {
    const auto parsed = ParseBaudRate(GetParam().text);
    // value_or(0) turns a refused parse into 0, so refused rows compare against an expected 0.
    EXPECT_EQ(parsed.value_or(0), GetParam().expected);
}

// Blanks around the digits are accepted (" 9600 " gives 9600); 4000001 is refused while 250000
// passes; a 20-digit text beyond uint32_t is refused rather than wrapped; signs and letters are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, BaudRateTest,
    ::testing::Values(BaudCase{"Standard", "19200", 19200}, BaudCase{"Unusual", "250000", 250000},
                      BaudCase{"Blanks", " 9600 ", 9600}, BaudCase{"Zero", "0", 0}, BaudCase{"Empty", "", 0},
                      BaudCase{"Letters", "96k", 0}, BaudCase{"Negative", "-9600", 0},
                      BaudCase{"TooFast", "4000001", 0}, BaudCase{"Huge", "99999999999999999999", 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FlowControlTest, ModesRoundTripAndLeaveDtrAlone) {
    for (FlowControl mode : {FlowControl::RtsCts, FlowControl::XonXoff, FlowControl::None}) {
        ComSettings s;
        // DTR is set to Enable before each mode, so a change made by SetFlowControl would show
        // below.
        s.fDtrControl = kDtrControlEnable;
        SetFlowControl(s, mode);
        EXPECT_EQ(GetFlowControl(s), mode);
        EXPECT_EQ(s.fDtrControl, kDtrControlEnable);
    }
    ComSettings s;
    SetFlowControl(s, FlowControl::XonXoff);
    // XonXoff sets the ASCII DC1 and DC3 codes as the XON and XOFF characters.
    EXPECT_EQ(s.XonChar, 0x11);
    EXPECT_EQ(s.XoffChar, 0x13);
    SetFlowControl(s, FlowControl::None);
    // The sum is zero only when all three handshake flags are cleared after leaving XonXoff.
    EXPECT_EQ(s.fOutX + s.fInX + s.fOutxCtsFlow, 0);
    EXPECT_EQ(s.fRtsControl, kRtsControlDisable);
}

} // namespace
} // namespace ostrel
