// Reading a results log back for --retry-failed: a port's latest record decides, whatever the texts in
// the other cells hold (quotes, commas, line breaks, a reason that looks like a field).
#include "station/retry_list.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// One table row: the log text and its format, and the ports FailedPorts should return, compared
// with EXPECT_EQ so their order counts too.
struct RetryCase {
    const char* name;
    ResultsFormat format;
    std::string log;
    std::vector<std::string> failed;
};

class RetryList : public testing::TestWithParam<RetryCase> {};

// ASSERT_TRUE stops the case on an error and prints that error's text, so a parse failure is not
// reported as a wrong list.
TEST_P(RetryList, TakesThePortsWhoseLatestRecordFailed) {
    const auto failed = FailedPorts(GetParam().log, GetParam().format);
    ASSERT_TRUE(failed) << failed.error().text;
    EXPECT_EQ(*failed, GetParam().failed);
}

// Only port, result and reason are set; every other field keeps its default, so the written log
// holds just what the case needs.
StationRecord Record(const std::string& port, bool passed, const std::string& reason = {}) {
    StationRecord record;
    record.port = port;
    record.passed = passed;
    record.reason = reason;
    return record;
}

// The log as the station writes it: the header, then the records in order.
std::string Log(ResultsFormat format, const std::vector<StationRecord>& records) {
    // A CSV log starts with its header row, while a JSON-lines log has none and each record stands
    // on its own line.
    std::string text = format == ResultsFormat::Csv ? ResultsCsvHeader() : std::string();
    for (const auto& record : records) {
        text += format == ResultsFormat::Csv ? ResultsCsvRow(record) : ResultsJsonLine(record);
    }
    return text;
}

// Traced: ttyP1 fails and then passes, so it is left out; ttyP2 passes and then fails, so it is
// taken. ttyP3's reason is shaped like JSON fields naming ttyP9 as FAIL, so ttyP9 must not appear.
// ttyP1's reason carries a quote, a comma and a line break.
const std::vector<StationRecord> kRuns = {
    Record("ttyP1", false, "flash: \"Programming Failed\",\nretry"), Record("ttyP2", true),
    Record("ttyP3", false, "x\",\"port\":\"ttyP9\",\"result\":\"FAIL"), Record("ttyP1", true),
    Record("ttyP2", false, "setup: Setup error")};

// The name lambda turns each case's name field into its test name, so those names must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryList,
    testing::Values(
        RetryCase{"CsvLatestWins", ResultsFormat::Csv, Log(ResultsFormat::Csv, kRuns), {"ttyP2", "ttyP3"}},
        RetryCase{"JsonLatestWins",
                  ResultsFormat::JsonLines,
                  Log(ResultsFormat::JsonLines, kRuns),
                  {"ttyP2", "ttyP3"}},
        RetryCase{"CsvOfAnotherColumnOrder", ResultsFormat::Csv, "result,port\nFAIL,ttyP4\n", {"ttyP4"}},
        RetryCase{"JsonWithBlankLines",
                  ResultsFormat::JsonLines,
                  "\n{\"port\":\"ttyP5\",\"steps\":[{\"step\":\"flash\"}],\"result\":\"FAIL\"}\n\n",
                  {"ttyP5"}},
        // A name with a character written as \uXXXX is the port's own name, not one with a '?' in it.
        RetryCase{"JsonEscapedPortName",
                  ResultsFormat::JsonLines,
                  "{\"port\":\"/dev/tty\\u0055SB0\",\"result\":\"FAIL\"}\n"
                  "{\"port\":\"COM\\u00e9\",\"result\":\"FAIL\"}\n",
                  {"/dev/ttyUSB0", "COM\xc3\xa9"}},
        RetryCase{"NothingFailed", ResultsFormat::Csv, Log(ResultsFormat::Csv, {Record("a", true)}), {}}),
    [](const testing::TestParamInfo<RetryCase>& row) { return std::string(row.param.name); });

TEST(RetryList, ALogThatIsNoResultsLogNamesTheLine) {
    const auto csv = FailedPorts("a,b\n1,2\n", ResultsFormat::Csv);
    ASSERT_FALSE(csv);
    EXPECT_EQ(csv.error().text, "line 1: the header names no port or result column");
    const auto json =
        FailedPorts("{\"port\":\"a\",\"result\":\"PASS\"}\n{\"port\":\"b\"\n", ResultsFormat::JsonLines);
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().text, "line 2: no record with a port and a result");
}

// A failed record's port run again only while it leads to the reader the record found there.
struct DeviceCase {
    // old is the reader the failed record found, given in the tables as port, stable name and
    // serial; nowById and nowSerial are what that port leads to now.
    const char* name;
    FailedReader old;
    std::string nowById;
    std::string nowSerial;
    bool other;
};

class RetryDevice : public testing::TestWithParam<DeviceCase> {};

// has_value() on OtherDevice's result means another device, and that port is not run.
TEST_P(RetryDevice, APortThatNowLeadsToAnotherDeviceIsNotRun) {
    const auto& c = GetParam();
    EXPECT_EQ(OtherDevice(c.old, c.nowById, c.nowSerial).has_value(), c.other);
}

// Traced: an empty recorded name and serial with empty current ones counts as the same reader. A
// new adapter where none was recorded, a changed serial, or an adapter now gone each count as
// another device.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryDevice,
    testing::Values(DeviceCase{"SameReader", {"ttyUSB4", "usb-FTDI_A1", "A1"}, "usb-FTDI_A1", "A1", false},
                    DeviceCase{"VirtualPortAsBefore", {"ttyVR0", "", "VR0"}, "", "VR0", false},
                    DeviceCase{"NoSerialRecorded", {"/dev/ttyS4", "", ""}, "", "", false},
                    DeviceCase{"AnotherAdapter", {"ttyUSB4", "usb-FTDI_A1", "A1"}, "usb-FTDI_B2", "B2", true},
                    DeviceCase{"AnAdapterWhereNoneWas", {"/dev/ttyS0", "", ""}, "usb-FTDI_B2", "B2", true},
                    DeviceCase{"AnotherSerialNumber", {"ttyVR0", "", "VR0"}, "", "VR7", true},
                    DeviceCase{"TheAdapterGone", {"ttyUSB4", "usb-FTDI_A1", "A1"}, "", "", true}),
    [](const testing::TestParamInfo<DeviceCase>& row) { return std::string(row.param.name); });

TEST(RetryList, TheFailedRecordKeepsItsReadersStableNameAndSerial) {
    StationRecord record = Record("ttyUSB4", false, "setup: Setup error");
    record.byId = "usb-FTDI_A1";
    record.serial = "A1";
    // Each format writes the record with Log and reads it back, so both writers and both readers
    // must carry the stable name and serial.
    for (const auto format : {ResultsFormat::Csv, ResultsFormat::JsonLines}) {
        const auto failed = FailedReaders(Log(format, {record}), format);
        ASSERT_TRUE(failed) << failed.error().text;
        ASSERT_EQ(failed->size(), 1u);
        EXPECT_EQ(failed->at(0).byId, "usb-FTDI_A1");
        EXPECT_EQ(failed->at(0).serial, "A1");
    }
}

} // namespace
} // namespace ostrel
