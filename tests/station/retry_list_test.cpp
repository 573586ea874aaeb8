// Reading a results log back for --retry-failed: a port's latest record decides, whatever the texts in
// the other cells hold (quotes, commas, line breaks, a reason that looks like a field).
#include "station/retry_list.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

struct RetryCase {
    const char* name;
    ResultsFormat format;
    std::string log;
    std::vector<std::string> failed;
};

class RetryList : public testing::TestWithParam<RetryCase> {};

TEST_P(RetryList, TakesThePortsWhoseLatestRecordFailed) {
    const auto failed = FailedPorts(GetParam().log, GetParam().format);
    ASSERT_TRUE(failed) << failed.error().text;
    EXPECT_EQ(*failed, GetParam().failed);
}

StationRecord Record(const std::string& port, bool passed, const std::string& reason = {}) {
    StationRecord record;
    record.port = port;
    record.passed = passed;
    record.reason = reason;
    return record;
}

// The log as the station writes it: the header, then the records in order.
std::string Log(ResultsFormat format, const std::vector<StationRecord>& records) {
    std::string text = format == ResultsFormat::Csv ? ResultsCsvHeader() : std::string();
    for (const auto& record : records) {
        text += format == ResultsFormat::Csv ? ResultsCsvRow(record) : ResultsJsonLine(record);
    }
    return text;
}

const std::vector<StationRecord> kRuns = {
    Record("ttyP1", false, "flash: \"Programming Failed\",\nretry"), Record("ttyP2", true),
    Record("ttyP3", false, "x\",\"port\":\"ttyP9\",\"result\":\"FAIL"), Record("ttyP1", true),
    Record("ttyP2", false, "setup: Setup error")};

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

} // namespace
} // namespace ostrel
