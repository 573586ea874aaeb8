/*
 * Checks, without any port, the builder that turns panel state and a clock into the numbered setup
 * steps, and the function that judges a reply to one step. Clock builds a std::tm from calendar
 * numbers, and Commands reduces BuildSetupSteps to its command strings. The tests fix the exact
 * sequence for several panel variants, each step's time-out and echo rule, how single fields
 * become command text and echo offset, and how SetupReplyConfirms weighs a reply against the
 * step's rule, its offset and the receive text so far.
 */
#include "reader/setup_steps.h"
#include "settings/settings_file.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// std::tm counts months from 0 and years from 1900. Clock(9, 5, 7, 3, 2, 2026) gives tm_mon 1 and
// tm_year 126, which the steps render as "TIME 090507" and "DATE 030226".
std::tm Clock(int hour, int minute, int second, int day, int month, int year) {
    std::tm t{};
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year - 1900;
    return t;
}

// Only the command strings are kept; timeouts, rules and offsets are tested separately.
std::vector<std::string> Commands(const PanelState& p, const std::tm& now = Clock(9, 5, 7, 3, 2, 2026)) {
    std::vector<std::string> out;
    for (const auto& step : BuildSetupSteps(p, now)) {
        out.push_back(step.command);
    }
    return out;
}

// The carrier-id pair is sent twice: first reset to "CIDO 0" and "CIDL 0", then the panel values
// with the leading zero dropped ("05" becomes "5"). With Bluetooth off, BT 0 has no BTM after it,
// and this list has no TIME, DATE or DBA steps.
TEST(SetupStepsTest, SemiOnBluetoothOffWithoutFullIsoSendsTwentyFourCommands) {
    PanelState p = DefaultPanel();
    p.semiMode = true;
    p.semi.checked = true;
    p.bluetooth.checked = false;
    p.carrierIdOffset.text = "05";
    p.carrierIdLength.text = "11";
    p.carrierIdFormat.Select(CarrierIdFormat::Ascii);
    const std::vector<std::string> expected{
        "ARD 1\r",           "HID 0\r",           "TON 03\r", "TOR 50\r",  "VMC 1\r",   "SOUT 0\r",
        "AP 000000000000\r", "HP 000000000000\r", "AS 20\r",  "HS 20\r",   "AD 2C00\r", "HD 2C00\r",
        "AT 0D0A\r",         "HT 0D0A\r",         "SEMI 1\r", "ALGO 23\r", "CIDO 0\r",  "CIDL 0\r",
        "CIDO 5\r",          "CIDL 11\r",         "CIDF 1\r", "FD 1\r",    "BT 0\r",    "VSAVE\r"};
    EXPECT_EQ(Commands(p), expected);
}

// With SEMI off, the transponder steps follow ARD, SEMI 0 goes straight to FD, and no ALGO or CID
// steps appear. The default clock supplies TIME 090507 and DATE 030226.
TEST(SetupStepsTest, SemiOffSendsTransponderAndTemperatureStepsButNoCarrierId) {
    PanelState p = DefaultPanel();
    p.fullIso = true;
    const std::vector<std::string> expected{
        "ARD 1\r",  "TRT 0009\r", "TTYPE 1\r", "CDB 0\r",   "TUNIT 0\r",         "HID 0\r",
        "TON 03\r", "TOR 50\r",   "VMC 1\r",   "SOUT 0\r",  "AP 000000000000\r", "HP 000000000000\r",
        "AS 20\r",  "HS 20\r",    "AD 2C00\r", "HD 2C00\r", "AT 0D0A\r",         "HT 0D0A\r",
        "SEMI 0\r", "FD 1\r",     "BT 1\r",    "BTM 1\r",   "TIME 090507\r",     "DATE 030226\r",
        "DBA 1\r",  "VSAVE\r"};
    EXPECT_EQ(Commands(p), expected);
}

// Rules are keyed by the step's fixed number, not its position in the list: 28 is TIME, 29 is DATE
// and 31 is VSAVE. The "BT" prefix matches both BT and BTM, the only steps given 3500 ms; every
// other step gets 1500.
TEST(SetupStepsTest, WaitsAndRulesPerStep) {
    PanelState p = DefaultPanel();
    p.fullIso = true;
    for (const auto& step : BuildSetupSteps(p, Clock(0, 0, 0, 1, 1, 2000))) {
        const bool bluetooth = step.command.starts_with("BT");
        EXPECT_EQ(step.timeoutMs, bluetooth ? 3500 : 1500) << step.command;
        const EchoRule rule = step.number == 28   ? EchoRule::Time
                              : step.number == 29 ? EchoRule::Date
                              : step.number == 31 ? EchoRule::NoErrorMark
                                                  : EchoRule::Value;
        EXPECT_EQ(step.rule, rule) << step.command;
    }
}

// Without TIME and DATE, DBA 1 moves to second from last, directly before VSAVE.
TEST(SetupStepsTest, TimeAndDateOnlyWhenSetIsOn) {
    PanelState p = DefaultPanel();
    p.fullIso = true;
    p.setTimeDate.checked = false;
    const auto commands = Commands(p);
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const auto& c) { return c.starts_with("TIME") || c.starts_with("DATE"); }),
              0);
    EXPECT_EQ(commands[commands.size() - 2], "DBA 1\r");
}

// One field edit, the step number it affects, and the command and echo offset that step must then
// have.
struct EncodingCase {
    const char* name;
    // Applied on top of the SEMI panel that the test builds.
    void (*edit)(PanelState&);
    int step;
    const char* command;
    // Index in the command where the checked echo begins; for "TON 03\r", 5 skips "TON 0".
    size_t echoOffset;
};

class SetupEncodingTest : public testing::TestWithParam<EncodingCase> {};

// The base panel has SEMI on and carrier id 00/16. The clock 23:59:58 on 31.12.2099 tests the
// upper edges of the TIME and DATE encodings.
TEST_P(SetupEncodingTest, BuildsCommandAndOffset) {
    PanelState p = DefaultPanel();
    p.semiMode = true;
    p.semi.checked = true;
    p.carrierIdOffset.text = "00";
    p.carrierIdLength.text = "16";
    GetParam().edit(p);
    const auto steps = BuildSetupSteps(p, Clock(23, 59, 58, 31, 12, 2099));
    // Steps are found by number because list positions shift with the panel.
    const auto it =
        std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.number == GetParam().step; });
    ASSERT_NE(it, steps.end());
    EXPECT_EQ(it->command, GetParam().command);
    EXPECT_EQ(it->echoOffset, GetParam().echoOffset);
}

// The TOR panel value gains a trailing zero ("05" becomes 50, "25" becomes 250). TON below ten
// keeps its zero in the command but not in the echo. CIDO and CIDL drop leading zeros, and DATE
// writes a two-digit year.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupEncodingTest,
    testing::Values(
        EncodingCase{"TonBelowTenDropsZeroFromEcho", [](PanelState& p) { p.ton.text = "03"; }, 6, "TON 03\r",
                     5},
        EncodingCase{"TonFifteen", [](PanelState& p) { p.ton.text = "15"; }, 6, "TON 15\r", 4},
        EncodingCase{"TorFiveSeconds", [](PanelState& p) { p.tor.text = "05"; }, 7, "TOR 50\r", 4},
        EncodingCase{"TorTwentyFiveSeconds", [](PanelState& p) { p.tor.text = "25"; }, 7, "TOR 250\r", 4},
        EncodingCase{"CidoZero", [](PanelState& p) { p.carrierIdOffset.text = "00"; }, 22, "CIDO 0\r", 5},
        EncodingCase{"CidoFive", [](PanelState& p) { p.carrierIdOffset.text = "05"; }, 22, "CIDO 5\r", 5},
        EncodingCase{"CidoSixteen", [](PanelState& p) { p.carrierIdOffset.text = "16"; }, 22, "CIDO 16\r", 5},
        EncodingCase{"CidlLeadingZero", [](PanelState& p) { p.carrierIdLength.text = "08"; }, 23, "CIDL 8\r",
                     5},
        EncodingCase{"CidfHex", [](PanelState&) {}, 24, "CIDF 0\r", 5},
        EncodingCase{"BtmSerial", [](PanelState& p) { p.bluetoothMode.Select(BluetoothMode::Serial); }, 27,
                     "BTM 0\r", 4},
        EncodingCase{"FdIso11784Dec", [](PanelState& p) { p.dataFormat.Select(DataFormat::Iso11784); }, 25,
                     "FD 2\r", 3},
        EncodingCase{"FdIso11784Hex",
                     [](PanelState& p) {
                         p.dataFormat.Select(DataFormat::Iso11784);
                         p.iso11784Format.Select(Iso11784Format::Hex);
                     },
                     25, "FD 7\r", 3},
        EncodingCase{"FdIso11784Industry",
                     [](PanelState& p) {
                         p.dataFormat.Select(DataFormat::Iso11784);
                         p.iso11784Format.Select(Iso11784Format::Industry);
                     },
                     25, "FD 3\r", 3},
        EncodingCase{"FdIsoBdeDec", [](PanelState& p) { p.dataFormat.Select(DataFormat::IsoBde); }, 25,
                     "FD 4\r", 3},
        EncodingCase{"FdIsoBdeHex",
                     [](PanelState& p) {
                         p.dataFormat.Select(DataFormat::IsoBde);
                         p.isoBdeFormat.Select(IsoBdeFormat::Hex);
                     },
                     25, "FD 1\r", 3},
        EncodingCase{"TimeOfDay", [](PanelState& p) { p.fullIso = true; }, 28, "TIME 235958\r", 5},
        EncodingCase{"DateTwoDigitYear", [](PanelState& p) { p.fullIso = true; }, 29, "DATE 311299\r", 5}),
    [](const auto& row) { return std::string(row.param.name); });

// DefaultPanel has SEMI off, so the indices are fixed: TRT at 1, TTYPE at 2, TUNIT at 4 and SOUT
// at 9. Turning ask64 off with isoHdx and isoBde on gives mask 0403.
TEST(SetupStepsTest, TransponderMaskAndTemperatureChoices) {
    PanelState p = DefaultPanel();
    p.ask64.checked = false;
    p.isoHdx.checked = true;
    p.isoBde.checked = true;
    p.temperatureType.Select(TemperatureType::El9265);
    p.temperatureUnit.Select(TemperatureUnit::Fahrenheit);
    p.serialOutput.Select(SerialOutput::Custom);
    const auto commands = Commands(p);
    EXPECT_EQ(commands[1], "TRT 0403\r");
    EXPECT_EQ(commands[2], "TTYPE 2\r");
    EXPECT_EQ(commands[4], "TUNIT 1\r");
    EXPECT_EQ(commands[9], "SOUT 1\r");
}

// A synthetic step and a reply line, with whether SetupReplyConfirms accepts it.
struct EchoCase {
    const char* name;
    std::string command;
    size_t offset;
    EchoRule rule;
    std::string reply;
    bool confirms;
};

class SetupEchoTest : public testing::TestWithParam<EchoCase> {};

// The step number 0 and the 1500 ms wait do not enter the judgement. The earlier receive text has
// no error mark, so only the reply decides.
TEST_P(SetupEchoTest, JudgesReply) {
    const auto& c = GetParam();
    const SetupStep step{0, c.command, 1500, c.rule, c.offset};
    EXPECT_EQ(SetupReplyConfirms(step, c.reply, "earlier lines\r\n"), c.confirms);
}

// Under the Value rule, a reply passes if it is a prefix of the echo: "0" and an empty line pass
// against "0403", while "04030" fails. A reply ending in CR alone is compared one character short,
// so "0409\r" compares "040" and passes, "0503\r" fails at its second character, and a single
// character is not compared at all. All-zero time and date are accepted as the answer of a reader
// without a clock.
INSTANTIATE_TEST_SUITE_P(
    Replies, SetupEchoTest,
    testing::Values(
        EchoCase{"ValueRepeated", "ARD 1\r", 4, EchoRule::Value, "1\r\n", true},
        EchoCase{"ValueDiffers", "ARD 1\r", 4, EchoRule::Value, "0\r\n", false},
        EchoCase{"MaskRepeated", "TRT 0403\r", 4, EchoRule::Value, "0403\r\n", true},
        EchoCase{"PrefixPasses", "TRT 0403\r", 4, EchoRule::Value, "0\r\n", true},
        EchoCase{"LongerReplyFails", "TRT 0403\r", 4, EchoRule::Value, "04030\r\n", false},
        EchoCase{"MuchLongerReplyFails", "TRT 0403\r", 4, EchoRule::Value, "0403 is the mask\r\n", false},
        EchoCase{"EmptyLinePasses", "TRT 0403\r", 4, EchoRule::Value, "\r\n", true},
        EchoCase{"TonWithoutLeadingZero", "TON 03\r", 5, EchoRule::Value, "3\r\n", true},
        EchoCase{"TonWithLeadingZeroFails", "TON 03\r", 5, EchoRule::Value, "03\r\n", false},
        EchoCase{"AlgoEcho", "ALGO 23\r", 5, EchoRule::Value, "23\r\n", true},
        // A reply text ending in CR alone: one character less is compared.
        EchoCase{"PausedComparesOneLess", "TRT 0403\r", 4, EchoRule::Value, "0409\r", true},
        EchoCase{"PausedStillCatchesEarlyDifference", "TRT 0403\r", 4, EchoRule::Value, "0503\r", false},
        EchoCase{"PausedSingleCharacterNotCompared", "ARD 1\r", 4, EchoRule::Value, "7\r", true},
        EchoCase{"TimeRepeated", "TIME 235958\r", 5, EchoRule::Time, "23:59:58\r\n", true},
        EchoCase{"TimeDiffers", "TIME 235958\r", 5, EchoRule::Time, "23:59:57\r\n", false},
        EchoCase{"TimeOfClocklessReader", "TIME 235958\r", 5, EchoRule::Time, "00:00:00\r\n", true},
        EchoCase{"TimeAllColonsFails", "TIME 235958\r", 5, EchoRule::Time, "::::::::::::\r\n", false},
        EchoCase{"DateRepeated", "DATE 311299\r", 5, EchoRule::Date, "31.12.2099\r\n", true},
        EchoCase{"DateDiffers", "DATE 311299\r", 5, EchoRule::Date, "30.12.2099\r\n", false},
        EchoCase{"DateOfClocklessReader", "DATE 311299\r", 5, EchoRule::Date, "01.01.2000\r\n", true},
        EchoCase{"DateAllDotsFails", "DATE 311299\r", 5, EchoRule::Date, "........\r\n", false},
        // An error mark in the reply alone (a paused display keeps it out of the receive text) fails.
        EchoCase{"SaveWithErrorMarkInTheReplyOnly", "VSAVE\r", 0, EchoRule::NoErrorMark, "#\r\n", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Under NoErrorMark, the whole run's receive text is searched too. An "OK" reply still fails when
// an earlier line such as "#2" carries the mark.
TEST(SetupEchoTest, SaveFailsOnAnErrorMarkAnywhereInTheRun) {
    const SetupStep save{31, "VSAVE\r", 1500, EchoRule::NoErrorMark, 0};
    EXPECT_TRUE(SetupReplyConfirms(save, "OK\r\n", "1\r\n0409\r\nOK\r\n"));
    EXPECT_FALSE(SetupReplyConfirms(save, "OK\r\n", "1\r\n#2\r\nOK\r\n"));
}

} // namespace
} // namespace ostrel
