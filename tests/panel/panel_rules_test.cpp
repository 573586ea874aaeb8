/*
 * Checks the panel's field corrections and enable rules on a plain PanelState value, with a
 * recording host standing in for the window. CorrectField reads the field being left, and for the
 * carrier ID pair also its partner, and returns the corrected text plus an optional message
 * without writing to the panel; the caller stores the text. The carrier ID offset and length are
 * judged by their sum as well as by their own ranges, so their order of correction matters. The
 * click handlers only switch enabled flags and leave every selection as it was.
 */
#include "panel/panel_rules.h"
#include "support/recording_host.h"

#include <gtest/gtest.h>
#include <ostream>

namespace ostrel {
namespace {

// The messages are compared verbatim; each carrier ID message joins two sentences with a carriage
// return, the sum rule first.
constexpr const char* kSwitchOff = "Switch off has to be between 1 and 20!";
constexpr const char* kReading = "Reading time has to be between 1 and 25!";
constexpr const char* kOffset = "Carrier ID offset plus carrier ID length has to be max. 16!\rCarrier ID "
                                "offset has to be between 0 and 15!";
constexpr const char* kLength = "Carrier ID offset plus carrier ID length has to be max. 16!\rCarrier ID "
                                "length has to be between 1 and 16!";

// One field correction: the field, its text on leaving, the partner's text for a carrier ID field,
// and the expected text and message.
struct ValidatorCase {
    const char* name;
    CheckedField field;
    const char* input;    // the field being left
    const char* other;    // carrier ID cases: the other field of the pair
    const char* expected; // the field afterwards
    const char* message;  // nullptr: no message
};

// Test listings show the row name, not the row's bytes.
void PrintTo(const ValidatorCase& row, std::ostream* os) {
    *os << row.name;
}

// The other field of a carrier ID pair; nullptr for the single fields.
Control* PairOf(PanelState& panel, CheckedField field) {
    // The single fields have no partner; each carrier ID field is checked against the other.
    switch (field) {
    case CheckedField::SwitchOffTime:
    case CheckedField::ReadingTime:
        return nullptr;
    case CheckedField::CarrierIdOffset:
        return &panel.carrierIdLength;
    case CheckedField::CarrierIdLength:
        return &panel.carrierIdOffset;
    }
    // Reached only if field holds a value outside the four cases.
    return nullptr;
}

class ValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(ValidatorTest, CorrectsTheFieldAndExplainsOnlyWhenOutOfRange) {
    const ValidatorCase& c = GetParam();
    PanelState panel;
    CheckedFieldControl(panel, c.field).text = c.input;
    Control* other = PairOf(panel, c.field);
    if (other != nullptr) {
        other->text = c.other;
    }
    // The copy lets the final comparison show that CorrectField wrote nothing to the panel.
    const PanelState before = panel;
    const FieldCorrection correction = CorrectField(panel, c.field);
    EXPECT_EQ(correction.text, c.expected);
    if (c.message == nullptr) {
        EXPECT_EQ(correction.message, std::nullopt);
    } else {
        EXPECT_EQ(correction.message, std::optional<std::string>(c.message));
    }
    EXPECT_EQ(panel, before) << "a correction only computes; the caller stores it";
}

// Results are two digits with a leading zero; "1_5" gives 15 because underscores are dropped, and
// "  12s" gives 12 because leading blanks are skipped and reading stops at the first non-digit. An
// out-of-range value goes to its nearest bound with a message. For the pair, offset 10 plus length
// 7 is 17, over 16, so the offset becomes 00 with the sum message; offset 20 with length -10 sums
// to 10, which fits, so it is only clamped to 15 without a message. Two values of 2147483647 must
// still count as too large.
INSTANTIATE_TEST_SUITE_P(
    Fields, ValidatorTest,
    ::testing::Values(
        ValidatorCase{"SwitchOffInRangeGetsLeadingZero", CheckedField::SwitchOffTime, "7", "", "07", nullptr},
        ValidatorCase{"SwitchOffZero", CheckedField::SwitchOffTime, "0", "", "01", kSwitchOff},
        ValidatorCase{"SwitchOffWithoutDigits", CheckedField::SwitchOffTime, "abc", "", "01", kSwitchOff},
        ValidatorCase{"SwitchOffTooHigh", CheckedField::SwitchOffTime, "99", "", "20", kSwitchOff},
        ValidatorCase{"SwitchOffUnderscoreDropped", CheckedField::SwitchOffTime, "1_5", "", "15", nullptr},
        ValidatorCase{"SwitchOffLeadingBlanksAndTrailingText", CheckedField::SwitchOffTime, "  12s", "", "12",
                      nullptr},
        ValidatorCase{"SwitchOffBeyondIntSaturates", CheckedField::SwitchOffTime, "99999999999999999999", "",
                      "20", kSwitchOff},
        ValidatorCase{"SwitchOffNegative", CheckedField::SwitchOffTime, "-3", "", "01", kSwitchOff},
        ValidatorCase{"ReadingUpperBoundKept", CheckedField::ReadingTime, "25", "", "25", nullptr},
        ValidatorCase{"ReadingTooHigh", CheckedField::ReadingTime, "26", "", "25", kReading},
        ValidatorCase{"OffsetSumTooLarge", CheckedField::CarrierIdOffset, "10", "07", "00", kOffset},
        ValidatorCase{"LengthSumTooLarge", CheckedField::CarrierIdLength, "07", "10", "01", kLength},
        ValidatorCase{"OffsetClampedSilentlyWhenSumFits", CheckedField::CarrierIdOffset, "20", "-10", "15",
                      nullptr},
        ValidatorCase{"LengthClampedSilentlyWhenSumFits", CheckedField::CarrierIdLength, "-10", "15", "01",
                      nullptr},
        ValidatorCase{"OffsetLimitAccepted", CheckedField::CarrierIdOffset, "15", "01", "15", nullptr},
        ValidatorCase{"LengthLimitAccepted", CheckedField::CarrierIdLength, "01", "15", "01", nullptr},
        ValidatorCase{"HugeOffsetAndLengthDoNotOverflowTheSum", CheckedField::CarrierIdOffset, "2147483647",
                      "2147483647", "00", kOffset}),
    [](const auto& row) { return std::string(row.param.name); });

// The carrier ID pair: the sum rule checked from both fields in turn, as the setup sequence does.
TEST(CarrierIdPairTest, OffsetThenLengthCorrectionsLeaveAValidPair) {
    // Worked trace: offset 20 with length -10 sums to 10, so the offset silently becomes 15; it is
    // stored before the length is checked, so length -10 meets offset 15, sums to 5 and silently
    // becomes 01, and 15 + 1 = 16 fits.
    PanelState panel;
    panel.carrierIdOffset.text = "20";
    panel.carrierIdLength.text = "-10";
    std::vector<std::string> messages;
    for (const CheckedField field : {CheckedField::CarrierIdOffset, CheckedField::CarrierIdLength}) {
        const FieldCorrection correction = CorrectField(panel, field);
        if (correction.message) {
            messages.push_back(*correction.message);
        }
        CheckedFieldControl(panel, field).text = correction.text;
    }
    EXPECT_EQ(panel.carrierIdOffset.text, "15");
    EXPECT_EQ(panel.carrierIdLength.text, "01");
    EXPECT_TRUE(messages.empty());
}

// kCheckedFields gives the order in which the fields are corrected, matching the controls ton,
// tor, carrier ID offset and length.
TEST(CheckedFieldsTest, SetupOrderIsSwitchOffReadingOffsetLength) {
    PanelState panel;
    std::vector<const Control*> order;
    for (const CheckedField field : kCheckedFields) {
        order.push_back(&CheckedFieldControl(panel, field));
    }
    EXPECT_EQ(order, (std::vector<const Control*>{&panel.ton, &panel.tor, &panel.carrierIdOffset,
                                                  &panel.carrierIdLength}));
}

// The controls that checking semi must disable: transponder types, temperature options and units,
// and every data format choice.
std::vector<const Control*> SemiExcluded(const PanelState& p) {
    return {&p.isoFdx,           &p.isoBde,         &p.ask64,        &p.isoHdx,      &p.tempNone,
            &p.tempEm4115,       &p.tempEl9265,     &p.cdb,          &p.celsius,     &p.fahrenheit,
            &p.formatHex,        &p.formatIso11784, &p.formatIsoBde, &p.iso11784Dec, &p.iso11784Hex,
            &p.iso11784Industry, &p.isoBdeDec,      &p.isoBdeHex};
}

// After loading with ISO 11784 selected, the carrier ID offset and the ISO BDE sub-formats start
// disabled. Checking semi disables the excluded set and enables the carrier ID controls;
// unchecking it enables again only the ISO 11784 branch of the selected format, so the BDE
// sub-formats and the carrier ID offset end disabled again.
TEST(EnableRulesTest, SemiOnAndOffAgainRestoresTheSelectedFormatOnly) {
    PanelState p;
    test::RecordingHost host;
    p.semiMode = true;
    p.dataFormat.Select(DataFormat::Iso11784);
    p.iso11784Format.Select(Iso11784Format::Dec);
    p.isoBdeFormat.Select(IsoBdeFormat::Dec);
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
    EXPECT_TRUE(p.dataFormat.Is(DataFormat::Iso11784));
    EXPECT_TRUE(p.iso11784Format.Is(Iso11784Format::Dec));
    EXPECT_TRUE(p.isoBdeFormat.Is(IsoBdeFormat::Dec));
}

// Each data format click enables only its own sub-formats: ISO BDE enables its two and disables
// ISO 11784's three, ISO 11784 the reverse, and hex leaves both groups off. The bluetooth checkbox
// enables or disables its HID and serial options together.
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
