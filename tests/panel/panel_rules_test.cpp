#include "panel/panel_rules.h"
#include "support/recording_host.h"

#include <gtest/gtest.h>
#include <ostream>

namespace ostrel {
namespace {

constexpr const char* kSwitchOff = "Switch off has to be between 1 and 20!";
constexpr const char* kReading = "Reading time has to be between 1 and 25!";
constexpr const char* kOffset = "Carrier ID offset plus carrier ID length has to be max. 16!\rCarrier ID "
                                "offset has to be between 0 and 15!";
constexpr const char* kLength = "Carrier ID offset plus carrier ID length has to be max. 16!\rCarrier ID "
                                "length has to be between 1 and 16!";

enum class Field { SwitchOff, Reading, Offset, Length };

struct ValidatorCase {
    const char* name;
    Field field;
    const char* input;    // the field being left
    const char* other;    // carrier ID cases: the other field of the pair
    const char* expected; // the field afterwards
    const char* message;  // nullptr: no message
};

// Test listings show the row name, not the row's bytes.
void PrintTo(const ValidatorCase& row, std::ostream* os) {
    *os << row.name;
}

class ValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(ValidatorTest, CorrectsTheFieldAndReportsOnlyWhenOutOfRange) {
    const ValidatorCase& c = GetParam();
    PanelState panel;
    test::RecordingHost host;
    Control* field = nullptr;
    Control* other = nullptr;
    switch (c.field) {
    case Field::SwitchOff:
        field = &panel.ton;
        panel.ton.text = c.input;
        ValidateSwitchOffTime(panel, host);
        break;
    case Field::Reading:
        field = &panel.tor;
        panel.tor.text = c.input;
        ValidateReadingTime(panel, host);
        break;
    case Field::Offset:
        field = &panel.carrierIdOffset;
        other = &panel.carrierIdLength;
        panel.carrierIdOffset.text = c.input;
        panel.carrierIdLength.text = c.other;
        ValidateCarrierIdOffset(panel, host);
        break;
    case Field::Length:
        field = &panel.carrierIdLength;
        other = &panel.carrierIdOffset;
        panel.carrierIdLength.text = c.input;
        panel.carrierIdOffset.text = c.other;
        ValidateCarrierIdLength(panel, host);
        break;
    }
    EXPECT_EQ(field->text, c.expected);
    if (other != nullptr) {
        EXPECT_EQ(other->text, c.other) << "only the field being left is corrected";
    }
    if (c.message == nullptr) {
        EXPECT_TRUE(host.messages.empty());
    } else {
        ASSERT_EQ(host.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(host.messages[0].caption, "Ostrel Terminal");
        EXPECT_EQ(host.messages[0].icon, MsgIcon::Exclamation);
    }
    // The controls are read before and written after the correction.
    EXPECT_EQ(host.pulls, 1);
    EXPECT_EQ(host.pushes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ValidatorTest,
    ::testing::Values(
        ValidatorCase{"SwitchOffInRangeGetsLeadingZero", Field::SwitchOff, "7", "", "07", nullptr},
        ValidatorCase{"SwitchOffZero", Field::SwitchOff, "0", "", "01", kSwitchOff},
        ValidatorCase{"SwitchOffWithoutDigits", Field::SwitchOff, "abc", "", "01", kSwitchOff},
        ValidatorCase{"SwitchOffTooHigh", Field::SwitchOff, "99", "", "20", kSwitchOff},
        ValidatorCase{"SwitchOffUnderscoreDropped", Field::SwitchOff, "1_5", "", "15", nullptr},
        ValidatorCase{"SwitchOffLeadingBlanksAndTrailingText", Field::SwitchOff, "  12s", "", "12", nullptr},
        ValidatorCase{"SwitchOffBeyondIntSaturates", Field::SwitchOff, "99999999999999999999", "", "20",
                      kSwitchOff},
        ValidatorCase{"SwitchOffNegative", Field::SwitchOff, "-3", "", "01", kSwitchOff},
        ValidatorCase{"ReadingUpperBoundKept", Field::Reading, "25", "", "25", nullptr},
        ValidatorCase{"ReadingTooHigh", Field::Reading, "26", "", "25", kReading},
        ValidatorCase{"OffsetSumTooLarge", Field::Offset, "10", "07", "00", kOffset},
        ValidatorCase{"LengthSumTooLarge", Field::Length, "07", "10", "01", kLength},
        ValidatorCase{"OffsetClampedSilentlyWhenSumFits", Field::Offset, "20", "-10", "15", nullptr},
        ValidatorCase{"LengthClampedSilentlyWhenSumFits", Field::Length, "-10", "15", "01", nullptr},
        ValidatorCase{"OffsetLimitAccepted", Field::Offset, "15", "01", "15", nullptr},
        ValidatorCase{"LengthLimitAccepted", Field::Length, "01", "15", "01", nullptr},
        ValidatorCase{"HugeOffsetAndLengthDoNotOverflowTheSum", Field::Offset, "2147483647", "2147483647",
                      "00", kOffset}),
    [](const auto& row) { return std::string(row.param.name); });

// The carrier ID pair: the sum rule checked from both fields in turn, as the setup sequence does.
TEST(CarrierIdPairTest, OffsetThenLengthValidatorsLeaveAValidPair) {
    PanelState panel;
    test::RecordingHost host;
    panel.carrierIdOffset.text = "20";
    panel.carrierIdLength.text = "-10";
    ValidateCarrierIdOffset(panel, host);
    ValidateCarrierIdLength(panel, host);
    EXPECT_EQ(panel.carrierIdOffset.text, "15");
    EXPECT_EQ(panel.carrierIdLength.text, "01");
    EXPECT_TRUE(host.messages.empty());
}

std::vector<const Control*> SemiExcluded(const PanelState& p) {
    return {&p.isoFdx,           &p.isoBde,         &p.ask64,        &p.isoHdx,      &p.tempNone,
            &p.tempEm4115,       &p.tempEl9265,     &p.cdb,          &p.celsius,     &p.fahrenheit,
            &p.formatHex,        &p.formatIso11784, &p.formatIsoBde, &p.iso11784Dec, &p.iso11784Hex,
            &p.iso11784Industry, &p.isoBdeDec,      &p.isoBdeHex};
}

TEST(EnableRulesTest, SemiOnAndOffAgainRestoresTheSelectedFormatOnly) {
    PanelState p;
    test::RecordingHost host;
    p.semiMode = true;
    p.formatIso11784.checked = true;
    p.iso11784Dec.checked = true;
    p.isoBdeDec.checked = true;
    ApplyLoadRules(p, false);
    EXPECT_FALSE(p.carrierIdOffset.enabled);
    EXPECT_FALSE(p.isoBdeDec.enabled);

    p.semi.checked = true;
    OnClickedSemi(p, host);
    for (const Control* c : SemiExcluded(p)) {
        EXPECT_FALSE(c->enabled);
    }
    for (const Control* c : {&p.carrierIdOffset, &p.carrierIdLength, &p.carrierIdAscii, &p.carrierIdHex}) {
        EXPECT_TRUE(c->enabled);
    }

    p.semi.checked = false;
    OnClickedSemi(p, host);
    for (const Control* c : {&p.isoFdx, &p.tempNone, &p.cdb, &p.fahrenheit, &p.formatHex, &p.formatIso11784,
                             &p.formatIsoBde, &p.iso11784Dec, &p.iso11784Hex, &p.iso11784Industry}) {
        EXPECT_TRUE(c->enabled);
    }
    EXPECT_FALSE(p.isoBdeDec.enabled);
    EXPECT_FALSE(p.isoBdeHex.enabled);
    EXPECT_FALSE(p.carrierIdOffset.enabled);
    // Only enable states change, never a selection.
    EXPECT_TRUE(p.formatIso11784.checked);
    EXPECT_TRUE(p.iso11784Dec.checked);
    EXPECT_TRUE(p.isoBdeDec.checked);
}

TEST(EnableRulesTest, FormatAndBluetoothClicks) {
    PanelState p;
    test::RecordingHost host;
    OnClickedFormatIsoBde(p, host);
    EXPECT_TRUE(p.isoBdeDec.enabled && p.isoBdeHex.enabled);
    EXPECT_FALSE(p.iso11784Dec.enabled || p.iso11784Hex.enabled || p.iso11784Industry.enabled);
    OnClickedFormatIso11784(p, host);
    EXPECT_TRUE(p.iso11784Dec.enabled && p.iso11784Hex.enabled && p.iso11784Industry.enabled);
    EXPECT_FALSE(p.isoBdeDec.enabled || p.isoBdeHex.enabled);
    OnClickedFormatHex(p, host);
    EXPECT_FALSE(p.iso11784Dec.enabled || p.iso11784Industry.enabled || p.isoBdeHex.enabled);

    p.bluetooth.checked = false;
    OnClickedBluetooth(p, host);
    EXPECT_FALSE(p.bluetoothHid.enabled || p.bluetoothSerial.enabled);
    p.bluetooth.checked = true;
    OnClickedBluetooth(p, host);
    EXPECT_TRUE(p.bluetoothHid.enabled && p.bluetoothSerial.enabled);
}

} // namespace
} // namespace ostrel
