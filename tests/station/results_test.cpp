// The results log: the format a file name chooses, the CSV and JSON renderings of a record (quoting
// included), and appending whole records to a shared file.
#include "station/record_row.h"
#include "station/results_log.h"
#include "station/results_record.h"
#include "station/retry_list.h"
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
    // Empty when the name gives no supported extension.
    std::optional<ResultsFormat> format;
};

class ResultsFormatChoice : public testing::TestWithParam<FormatCase> {};

TEST_P(ResultsFormatChoice, FollowsTheExtension) {
    EXPECT_EQ(ResultsFormatFor(GetParam().path), GetParam().format);
}

// The extension is compared in any case, .json, .jsonl and .ndjson all mean JSON Lines, and only
// the last path component counts, so "csv" alone and "x.csv/log" give nothing.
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

// Built so that several fields need quoting: the image and operator hold commas, the reason holds
// quotes, a line feed and a backslash, and ver_after is empty.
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
    r.steps = {{StepKind::Identify, true, 120, {}}, {StepKind::Flash, false, 5230, {}}};
    r.passed = false;
    r.reason = "flash: \"Programming Failed\",\nretry\\later";
    r.durationMs = 5350;
    r.end = "2026-12-13T07:02:08Z";
    r.runId = "R1";
    r.operatorName = "Doe, J.";
    r.lot = "L-7";
    r.station = "st3";
    r.toolVersion = "1.2.0";
    r.recipe = "/r/line3.recipe";
    r.recipeSha256 = "abc";
    r.imageSha256 = "def";
    r.readerLeft = ReaderState::Bootloader;
    return r;
}

TEST(ResultsRecord, CsvRowQuotesCommasQuotesAndLineBreaks) {
    // The first thirteen columns stay as they were; later ones are only appended.
    EXPECT_EQ(ResultsCsvHeader(),
              "time,host,port,by_id,serial,ver_before,ver_after,image,image_crc,steps,"
              "result,reason,duration_ms,format,run_id,start,end,operator,lot,station,"
              "tool_version,recipe,recipe_sha256,settings,settings_sha256,image_sha256,"
              "tag_data,export_file,export_records,reader_left,failed_reply,position,cause\n");
    // Traced cell by cell: only cells with a comma, quote or line feed are quoted, quotes are
    // doubled, the backslash stays single, steps join as "name RESULT Nms" with "; ", the CRC
    // prints as eight uppercase hex digits, the start column shows the time value, format is 3 and
    // cause reads flash/failed.
    EXPECT_EQ(
        ResultsCsvRow(FailedRecord()),
        "2026-12-13T07:02:03Z,line3,ttyUSB4,usb-Helvor_Ostrel_LF_A1B2-if00,A1B2,"
        "OSTREL-LF STM32F401 IMAGE 0000ABCD,,\"/srv/fw/reader, v2.hex\",332EA2C3,"
        "identify PASS 120ms; flash FAIL 5230ms,FAIL,\"flash: \"\"Programming Failed\"\",\nretry\\later\","
        "5350,3,R1,2026-12-13T07:02:03Z,2026-12-13T07:02:08Z,\"Doe, J.\",L-7,st3,1.2.0,/r/line3.recipe,"
        "abc,,,def,,,,bootloader,,,flash/failed\n");
}

TEST(ResultsRecord, JsonLineIsOneLineWithEveryTextEscaped) {
    const std::string line = ResultsJsonLine(FailedRecord());
    EXPECT_EQ(
        line,
        "{\"time\":\"2026-12-13T07:02:03Z\",\"host\":\"line3\",\"port\":\"ttyUSB4\","
        "\"by_id\":\"usb-Helvor_Ostrel_LF_A1B2-if00\",\"serial\":\"A1B2\","
        "\"ver_before\":\"OSTREL-LF STM32F401 IMAGE 0000ABCD\",\"ver_after\":\"\","
        "\"image\":\"/srv/fw/reader, v2.hex\",\"image_crc\":\"332EA2C3\","
        "\"steps\":[{\"step\":\"identify\",\"result\":\"PASS\",\"ms\":120},"
        "{\"step\":\"flash\",\"result\":\"FAIL\",\"ms\":5230}],\"result\":\"FAIL\","
        "\"reason\":\"flash: \\\"Programming Failed\\\",\\nretry\\\\later\",\"duration_ms\":5350,"
        "\"format\":3,\"run_id\":\"R1\",\"start\":\"2026-12-13T07:02:03Z\",\"end\":\"2026-12-13T07:02:08Z\","
        "\"operator\":\"Doe, J.\",\"lot\":\"L-7\",\"station\":\"st3\",\"tool_version\":\"1.2.0\","
        "\"recipe\":\"/r/line3.recipe\",\"recipe_sha256\":\"abc\",\"settings\":\"\",\"settings_sha256\":\"\","
        "\"image_sha256\":\"def\",\"tag_data\":\"\",\"export_file\":\"\",\"export_records\":null,"
        "\"reader_left\":\"bootloader\",\"failed_reply\":\"\",\"position\":null,\"cause\":\"flash/"
        "failed\"}\n");
    // The reason's line feed is escaped as \n, so the only raw newline is the one that ends the
    // record.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
}

// A default record with no image prints image_crc as JSON null and as an empty CSV cell; duration
// 0 and format 3 follow the empty reason in the CSV.
TEST(ResultsRecord, PassWithoutImageHasNullCrcAndEmptyReason) {
    StationRecord r;
    r.passed = true;
    r.steps = {{StepKind::Setup, true, 900, {}}};
    const std::string line = ResultsJsonLine(r);
    EXPECT_NE(line.find("\"image_crc\":null"), std::string::npos) << line;
    EXPECT_NE(line.find("\"result\":\"PASS\",\"reason\":\"\""), std::string::npos) << line;
    EXPECT_NE(ResultsCsvRow(r).find(",,setup PASS 900ms,PASS,,0,3,"), std::string::npos) << ResultsCsvRow(r);
}

// A store keeps a record as a row: the steps' notes (a flash already current, a verified tag's UID) go
// in with it and come back out in both renderings.
TEST(ResultsRecord, AStepsNoteSurvivesTheStoresRow) {
    StationRecord r;
    r.passed = true;
    r.steps = {{StepKind::Flash, true, 0, "already current"},
               {StepKind::ProgramTag, true, 812, "verified: UID 3A5F0C21"}};
    // A step's note is added in parentheses after its time in the steps cell and becomes a "note"
    // key in JSON; FailedRecord's steps have no note and carry no such key.
    const RecordRow row = RowFromRecord(r);
    EXPECT_EQ(row.Get("steps"),
              "flash PASS 0ms (already current); program-tag PASS 812ms (verified: UID 3A5F0C21)");
    EXPECT_NE(RowCsvLine(row).find(row.Get("steps")), std::string::npos) << RowCsvLine(row);
    const std::string json = RowJsonLine(row);
    EXPECT_NE(json.find("{\"step\":\"flash\",\"result\":\"PASS\",\"ms\":0,\"note\":\"already current\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"ms\":812,\"note\":\"verified: UID 3A5F0C21\"}"), std::string::npos) << json;
}

struct QuotingCase {
    const char* name;
    const char* reason; // one character that CSV or JSON must quote or escape
    const char* csvCell;
    const char* jsonValue;
};

class ResultsQuoting : public testing::TestWithParam<QuotingCase> {};

// Each character that needs quoting, alone in a field, so that no other character in the field can make
// the quoting happen for it.
TEST_P(ResultsQuoting, OneCharacterReasonIsQuotedInBothFormats) {
    StationRecord r;
    r.reason = GetParam().reason;
    // A default record has passed false, duration 0 and format 3, so the reason cell is framed by
    // ",FAIL," and ",0,3," with nothing else between them.
    EXPECT_NE(ResultsCsvRow(r).find(std::string(",FAIL,") + GetParam().csvCell + ",0,3,"), std::string::npos)
        << ResultsCsvRow(r);
    EXPECT_NE(ResultsJsonLine(r).find(std::string("\"reason\":") + GetParam().jsonValue + ","),
              std::string::npos)
        << ResultsJsonLine(r);
}

// CSV quotes the quote, comma, LF and CR cases but leaves a lone backslash bare, while JSON
// escapes all five; the CR cell also gets a leading apostrophe.
INSTANTIATE_TEST_SUITE_P(
    Characters, ResultsQuoting,
    testing::Values(QuotingCase{"Quote", "\"", "\"\"\"\"", "\"\\\"\""},
                    QuotingCase{"Comma", ",", "\",\"", "\",\""},
                    QuotingCase{"LineFeed", "\n", "\"\n\"", "\"\\n\""},
                    // A cell that begins with CR is kept from being read as a formula, too.
                    QuotingCase{"CarriageReturn", "\r", "\"'\r\"", "\"\\r\""},
                    QuotingCase{"Backslash", "\\", "\\", "\"\\\\\""}),
    [](const testing::TestParamInfo<QuotingCase>& row) { return std::string(row.param.name); });

class ResultsLog : public testing::Test {
  protected:
    test::TempDir dir_;
};

// The header is written only when the file is created, so the second append adds just its row.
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

// Existing content is kept as it is, and JSON Lines gets no header.
TEST_F(ResultsLog, JsonLinesKeepEarlierContentAndAddNoHeader) {
    const std::string path = dir_.File("results.jsonl");
    test::WriteFile(path, "{\"earlier\":true}\n");
    ASSERT_TRUE(AppendRecord(path, ResultsFormat::JsonLines, FailedRecord()));
    EXPECT_EQ(test::ReadFile(path), "{\"earlier\":true}\n" + ResultsJsonLine(FailedRecord()));
}

// What the check before the readers and an append leave in a log, from what was there before.
struct LogCase {
    const char* name;
    const char* file; // the file's name (its format)
    const char* before;
    bool check;        // CheckResultsLog, else AppendRecord of one record
    const char* after; // "{R}" stands for the record's rendering, "{H}" for the CSV header
};

class ResultsLogStart : public testing::TestWithParam<LogCase> {
  protected:
    test::TempDir dir_;
};

TEST_P(ResultsLogStart, KeepsEveryRecordOnALineOfItsOwn) {
    const LogCase& c = GetParam();
    const std::string path = dir_.File(c.file);
    // Every row's file name has a supported extension, so the dereference holds.
    const ResultsFormat format = *ResultsFormatFor(path);
    const std::string record =
        format == ResultsFormat::Csv ? ResultsCsvRow(FailedRecord()) : ResultsJsonLine(FailedRecord());
    // Replaces every mark in turn; each search restarts at the front, which ends because neither
    // the record nor the header contains a mark.
    const auto expand = [&](std::string text) {
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"{R}", record}, {"{H}", ResultsCsvHeader()}}) {
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
                text.replace(at, mark.size(), value);
            }
        }
        return text;
    };
    // A null before leaves no file, so the call under test must create it.
    if (c.before != nullptr) {
        test::WriteFile(path, expand(c.before));
    }
    // check picks which call runs, and either one must succeed.
    ASSERT_TRUE(c.check ? CheckResultsLog(path, format) : AppendRecord(path, format, FailedRecord()));
    EXPECT_EQ(test::ReadFile(path), expand(c.after));
}

// A missing CSV log gets its header at the check and a missing JSON log an empty file; a last line
// without its newline gets one, at the check or before the appended record, and a header already
// there is not repeated.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultsLogStart,
    testing::Values(LogCase{"CheckCreatesACsvWithItsHeader", "r.csv", nullptr, true, "{H}"},
                    LogCase{"CheckCreatesAnEmptyJsonLog", "r.jsonl", nullptr, true, ""},
                    LogCase{"CheckEndsACutLastLine", "r.jsonl", "{\"a\":1}", true, "{\"a\":1}\n"},
                    LogCase{"CheckLeavesAWholeLogAlone", "r.csv", "{H}{R}", true, "{H}{R}"},
                    LogCase{"AppendAfterACutLastLine", "r.jsonl", "{\"a\":1}", false, "{\"a\":1}\n{R}"},
                    LogCase{"AppendAfterTheCheckAddsNoSecondHeader", "r.csv", "{H}", false, "{H}{R}"}),
    [](const testing::TestParamInfo<LogCase>& row) { return std::string(row.param.name); });

TEST_F(ResultsLog, AFileThatCannotTakeRecordsIsAnErrorWithTheSystemsReason) {
    // Failures keep the system's errno: ENOENT for a missing folder and EISDIR for a directory
    // given as the log, and the text carries the system's message too.
    const auto checked = CheckResultsLog(dir_.File("no/such.jsonl"), ResultsFormat::JsonLines);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code, ENOENT);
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
    // The read-only O_NONBLOCK open above returns at once with no writer and gives the FIFO a
    // reader while this append runs; the append is still refused, with EINVAL.
    const auto toFifo = AppendRecord(fifo, ResultsFormat::Csv, FailedRecord());
    ::close(fd);
    ASSERT_FALSE(toFifo);
    EXPECT_EQ(toFifo.error().code, EINVAL);
}

} // namespace
} // namespace ostrel

namespace ostrel {
namespace {

// A reader's words that begin like a formula are kept as text in the CSV, and read back as they were.
TEST(ResultsRecord, CellsThatBeginLikeAFormulaAreKeptAsText) {
    // Each string begins with '=', '+', '-' or '@', the marks that spreadsheets take as the start
    // of a formula.
    for (const std::string words :
         {"=HYPERLINK(\"http://x\",\"y\")", "=1+1", "+SUM(1,2)", "-2+3", "@SUM(1+1)"}) {
        StationRecord r;
        r.port = words;
        r.versionBefore = words;
        r.serial = words;
        const std::string row = ResultsCsvRow(r);
        // Neither a bare nor a quoted cell may start with the words, so the writer alters the
        // cell's start; FailedPorts still returns the port as written, so reading back undoes the
        // change.
        EXPECT_EQ(row.find("," + words), std::string::npos) << row;
        EXPECT_EQ(row.find(",\"" + words), std::string::npos) << row;
        // A default record counts as failed, so its port is the single entry to retry.
        const auto failed = FailedPorts(ResultsCsvHeader() + row, ResultsFormat::Csv);
        ASSERT_TRUE(failed) << failed.error().text;
        EXPECT_EQ(*failed, std::vector<std::string>{words});
    }
}

// A header of only the first thirteen columns is refused by the check, and the append refuses too,
// leaving the file byte for byte as it was.
TEST_F(ResultsLog, ACsvLogWithAnotherHeaderTakesNoRows) {
    const std::string path = dir_.File("old.csv");
    const std::string old =
        "time,host,port,by_id,serial,ver_before,ver_after,image,image_crc,steps,result,reason,"
        "duration_ms\n2026-12-01T00:00:00Z,h,ttyP1,,,,,,,,PASS,,5\n";
    test::WriteFile(path, old);
    const auto checked = CheckResultsLog(path, ResultsFormat::Csv);
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().text.find("(13 columns) is not the one this version writes"), std::string::npos)
        << checked.error().text;
    EXPECT_FALSE(AppendRecord(path, ResultsFormat::Csv, FailedRecord()));
    EXPECT_EQ(test::ReadFile(path), old);
}

// A record cut short by a crash is the log's last line, without its line end: the whole records before
// it still say which ports to retry.
TEST(RetryList, ATornLastLineLeavesTheWholeRecords) {
    StationRecord failed;
    failed.port = "ttyP1";
    // The trailing text has no line end, so it is the torn record; the whole row before it is
    // still read.
    const std::string csv = ResultsCsvHeader() + ResultsCsvRow(failed) + "2026-12-13T07:02:03Z,h,tty";
    const auto fromCsv = FailedPorts(csv, ResultsFormat::Csv);
    ASSERT_TRUE(fromCsv) << fromCsv.error().text;
    EXPECT_EQ(*fromCsv, std::vector<std::string>{"ttyP1"});
    // The same holds for JSON Lines: a half object after one complete line.
    const auto fromJson = FailedPorts(ResultsJsonLine(failed) + "{\"port\":\"tty", ResultsFormat::JsonLines);
    ASSERT_TRUE(fromJson) << fromJson.error().text;
    EXPECT_EQ(*fromJson, std::vector<std::string>{"ttyP1"});
}

} // namespace
} // namespace ostrel
