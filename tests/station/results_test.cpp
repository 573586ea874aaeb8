// The results log: the format a file name chooses, the CSV and JSON renderings of a record (quoting
// included), and appending whole records to a shared file.
#include "station/results_log.h"
#include "station/results_record.h"
#include "support/pty_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

struct FormatCase {
    const char* name;
    const char* path;
    std::optional<ResultsFormat> format;
};

class ResultsFormatChoice : public testing::TestWithParam<FormatCase> {};

TEST_P(ResultsFormatChoice, FollowsTheExtension) {
    EXPECT_EQ(ResultsFormatFor(GetParam().path), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(Cases, ResultsFormatChoice,
                         testing::Values(FormatCase{"Csv", "line3.csv", ResultsFormat::Csv},
                                         FormatCase{"CsvUpperCase", "/logs/LINE3.CSV", ResultsFormat::Csv},
                                         FormatCase{"JsonLines", "a.jsonl", ResultsFormat::JsonLines},
                                         FormatCase{"Ndjson", "a.ndjson", ResultsFormat::JsonLines},
                                         FormatCase{"Json", "a.json", ResultsFormat::JsonLines},
                                         FormatCase{"Text", "a.txt", std::nullopt},
                                         FormatCase{"NoExtension", "csv", std::nullopt},
                                         FormatCase{"DirectoryLooksLikeCsv", "x.csv/log", std::nullopt}),
                         [](const testing::TestParamInfo<FormatCase>& row) {
                             return std::string(row.param.name);
                         });

StationRecord FailedRecord() {
    StationRecord r;
    r.time = "2026-12-13T07:02:03Z";
    r.host = "line3";
    r.port = "ttyUSB4";
    r.byId = "usb-Helvor_Ostrel_LF_A1B2-if00";
    r.serial = "A1B2";
    r.versionBefore = "OSTREL-LF STM32F401 IMAGE 0000ABCD";
    r.versionAfter = "";
    r.image = "/srv/fw/reader, v2.hex";
    r.imageCrc = 0x332EA2C3;
    r.steps = {{StepKind::Identify, true, 120}, {StepKind::Flash, false, 5230}};
    r.passed = false;
    r.reason = "flash: \"Programming Failed\",\nretry\\later";
    r.durationMs = 5350;
    return r;
}

TEST(ResultsRecord, CsvRowQuotesCommasQuotesAndLineBreaks) {
    EXPECT_EQ(ResultsCsvHeader(), "time,host,port,by_id,serial,ver_before,ver_after,image,image_crc,steps,"
                                  "result,reason,duration_ms\n");
    EXPECT_EQ(
        ResultsCsvRow(FailedRecord()),
        "2026-12-13T07:02:03Z,line3,ttyUSB4,usb-Helvor_Ostrel_LF_A1B2-if00,A1B2,"
        "OSTREL-LF STM32F401 IMAGE 0000ABCD,,\"/srv/fw/reader, v2.hex\",332EA2C3,"
        "identify PASS 120ms; flash FAIL 5230ms,FAIL,\"flash: \"\"Programming Failed\"\",\nretry\\later\","
        "5350\n");
}

// Each character that needs quoting, alone in a field: the quoting must not lean on another character
// of the same field (a comma beside a quote) to be noticed.
struct QuotingCase {
    const char* name;
    const char* reason;
    const char* written;
};

class ResultsCsvQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(ResultsCsvQuoting, ASingleCharacterFieldIsWrittenAsCsvReadsItBack) {
    StationRecord record = FailedRecord();
    record.reason = GetParam().reason;
    EXPECT_EQ(ResultsCsvRow(record).substr(ResultsCsvRow(record).rfind(",FAIL,")),
              std::string(",FAIL,") + GetParam().written + ",5350\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultsCsvQuoting,
    testing::Values(QuotingCase{"QuoteAlone", "\"", "\"\"\"\""}, QuotingCase{"CommaAlone", ",", "\",\""},
                    QuotingCase{"LineFeedAlone", "\n", "\"\n\""},
                    QuotingCase{"CarriageReturnAlone", "\r", "\"\r\""},
                    QuotingCase{"PlainCharacterAlone", "x", "x"}, QuotingCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<QuotingCase>& row) { return std::string(row.param.name); });

TEST(ResultsRecord, JsonLineIsOneLineWithEveryTextEscaped) {
    const std::string line = ResultsJsonLine(FailedRecord());
    EXPECT_EQ(line,
              "{\"time\":\"2026-12-13T07:02:03Z\",\"host\":\"line3\",\"port\":\"ttyUSB4\","
              "\"by_id\":\"usb-Helvor_Ostrel_LF_A1B2-if00\",\"serial\":\"A1B2\","
              "\"ver_before\":\"OSTREL-LF STM32F401 IMAGE 0000ABCD\",\"ver_after\":\"\","
              "\"image\":\"/srv/fw/reader, v2.hex\",\"image_crc\":\"332EA2C3\","
              "\"steps\":[{\"step\":\"identify\",\"result\":\"PASS\",\"ms\":120},"
              "{\"step\":\"flash\",\"result\":\"FAIL\",\"ms\":5230}],\"result\":\"FAIL\","
              "\"reason\":\"flash: \\\"Programming Failed\\\",\\nretry\\\\later\",\"duration_ms\":5350}\n");
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

TEST(ResultsRecord, PassWithoutImageHasNullCrcAndEmptyReason) {
    StationRecord r;
    r.passed = true;
    r.steps = {{StepKind::Setup, true, 900}};
    const std::string line = ResultsJsonLine(r);
    EXPECT_NE(line.find("\"image_crc\":null"), std::string::npos) << line;
    EXPECT_NE(line.find("\"result\":\"PASS\",\"reason\":\"\""), std::string::npos) << line;
    EXPECT_NE(ResultsCsvRow(r).find(",,setup PASS 900ms,PASS,,0\n"), std::string::npos) << ResultsCsvRow(r);
}

class ResultsLog : public testing::Test {
  protected:
    test::TempDir dir_;
};

TEST_F(ResultsLog, CsvGetsOneHeaderThenOneRowPerAppend) {
    const std::string path = dir_.File("results.csv");
    StationRecord passed;
    passed.port = "ttyVR1";
    passed.passed = true;
    ASSERT_TRUE(AppendRecord(path, ResultsFormat::Csv, FailedRecord()));
    ASSERT_TRUE(AppendRecord(path, ResultsFormat::Csv, passed));
    EXPECT_EQ(test::ReadFile(path),
              ResultsCsvHeader() + ResultsCsvRow(FailedRecord()) + ResultsCsvRow(passed));
}

TEST_F(ResultsLog, JsonLinesKeepEarlierContentAndAddNoHeader) {
    const std::string path = dir_.File("results.jsonl");
    test::WriteFile(path, "{\"earlier\":true}\n");
    ASSERT_TRUE(AppendRecord(path, ResultsFormat::JsonLines, FailedRecord()));
    EXPECT_EQ(test::ReadFile(path), "{\"earlier\":true}\n" + ResultsJsonLine(FailedRecord()));
}

TEST_F(ResultsLog, AFileThatCannotTakeRecordsIsAnErrorWithTheSystemsReason) {
    const auto inDirectory = AppendRecord(dir_.Path(), ResultsFormat::Csv, FailedRecord());
    ASSERT_FALSE(inDirectory);
    EXPECT_EQ(inDirectory.error().code, EISDIR);
    const auto missingFolder = AppendRecord(dir_.File("no/such.csv"), ResultsFormat::Csv, FailedRecord());
    ASSERT_FALSE(missingFolder);
    EXPECT_EQ(missingFolder.error().code, ENOENT);
    EXPECT_NE(missingFolder.error().text.find("No such file"), std::string::npos);
    const std::string fifo = dir_.File("pipe.csv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for writing a FIFO with no reader would block: the open fails or the type check refuses.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const auto toFifo = AppendRecord(fifo, ResultsFormat::Csv, FailedRecord());
    ::close(fd);
    ASSERT_FALSE(toFifo);
    EXPECT_EQ(toFifo.error().code, EINVAL);
}

} // namespace
} // namespace ostrel
