/*
 * Checks the export of a reader's database listing as an XML spreadsheet. BuildDatabaseSpreadsheet
 * turns the listing text into the whole file, SplitRecordLines cuts the text into CR-ended lines,
 * SplitRecordLine places one line's fields into six columns, and WriteDatabaseSpreadsheet writes
 * the file to a path. The output is compared byte for byte with a golden file, so any change to
 * spacing, line ends or markup shows. A listing yields at most 3000 record rows under one title
 * row.
 */
#include "reader/database_export.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace ostrel {
namespace {

// Reads in binary so CR LF line ends reach the comparison unchanged; a file that cannot be opened
// gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The listing of a reader with four records in each shape, a closing line with XML characters, and a
// fifth record still arriving.
constexpr const char* kListing = "1,999000000012345,TAG-0001ABCDEFGH,38.2,13.12.2026,10:15:30\r\n"
                                 "2,999000000012346,37.5,13.12.2026,10:16:00\r\n"
                                 "3,999000000012347,DATA-16-CHARS-AB,13.12.2026,10:17:00\r\n"
                                 "4,999000000012348,13.12.2026,10:18:00\r\n"
                                 "end of list & <ok>\r\n"
                                 "5,999000000012349,13.12";

TEST(DatabaseExportTest, WholeFileMatchesGoldenFile) {
    const std::string golden = ReadBytes(std::string(OSTREL_TEST_DATA_DIR) + "/reader_database.xml");
    // An empty read means the golden file is missing or unreadable, and the test stops before
    // comparing against nothing.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(BuildDatabaseSpreadsheet(kListing), golden);

    test::TempDir dir;
    const std::string path = dir.File("records.xml");
    test::WriteFile(path, std::string(10000, 'x')); // an older, longer file is replaced, not overlaid
    ASSERT_TRUE(WriteDatabaseSpreadsheet(path, kListing).ok());
    EXPECT_EQ(ReadBytes(path), golden);
}

struct RowCase {
    const char* name;
    const char* line;
    // The six cells expected, in column order: index, UID, Data, Temperature, date and time.
    DatabaseRow cells;
};

class RecordLineTest : public testing::TestWithParam<RowCase> {};

TEST_P(RecordLineTest, SplitsIntoColumns) {
    EXPECT_EQ(SplitRecordLine(GetParam().line), GetParam().cells);
}

// With six fields each goes to its own column. With fewer, a field takes the current column only
// if it has that column's form: the sixteen-character fields here land in Data, numbers such as
// 5.0, 38.2, -10.5 or 100.4 in Temperature, and anything else moves on, so "abcd" lands in the
// date column and the date in the time column. A prefix stays part of the index, a status line
// fills only the index, fields past the sixth are dropped, and a 55-character field is cut to 49.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RecordLineTest,
    testing::Values(RowCase{"AllSixFields",
                            "7,UID,ABCDEFGHIJKLMNOP,38.2,01.02.2026,11:12:13",
                            {"7", "UID", "ABCDEFGHIJKLMNOP", "38.2", "01.02.2026", "11:12:13"}},
                    RowCase{"NoData",
                            "7,UID,38.2,01.02.2026,11:12:13",
                            {"7", "UID", "", "38.2", "01.02.2026", "11:12:13"}},
                    RowCase{"ThreeCharacterTemperature", "7,UID,5.0,d,t", {"7", "UID", "", "5.0", "d", "t"}},
                    // Temperatures are told by their form, so five characters keep the date and time.
                    RowCase{"BelowZeroTemperature",
                            "1,276098100054321,-10.5,12.12.2026,09:22:07",
                            {"1", "276098100054321", "", "-10.5", "12.12.2026", "09:22:07"}},
                    RowCase{"HundredDegreesTemperature",
                            "2,UID,ABCDEFGHIJKLMNOP,100.4,12.12.2026,09:22:08",
                            {"2", "UID", "ABCDEFGHIJKLMNOP", "100.4", "12.12.2026", "09:22:08"}},
                    RowCase{"FourCharactersThatAreNoTemperature",
                            "3,UID,abcd,12.12.2026,09:22:09",
                            {"3", "UID", "", "", "abcd", "12.12.2026"}},
                    // Six fields: each keeps its column, whatever Data and Temperature hold.
                    RowCase{"SixFieldsEmptyData",
                            "7,UID,,38.2,12.12.2026,09:22:13",
                            {"7", "UID", "", "38.2", "12.12.2026", "09:22:13"}},
                    RowCase{"SixFieldsShortData",
                            "7,UID,ABC,38.2,12.12.2026,09:22:13",
                            {"7", "UID", "ABC", "38.2", "12.12.2026", "09:22:13"}},
                    RowCase{"SixFieldsEmptyDataAndTemperature",
                            "7,UID,,,12.12.2026,09:22:13",
                            {"7", "UID", "", "", "12.12.2026", "09:22:13"}},
                    RowCase{"SixFieldsLongData",
                            "7,UID,ABCDEFGHIJKLMNOPQ,-1.5,12.12.2026,09:22:13",
                            {"7", "UID", "ABCDEFGHIJKLMNOPQ", "-1.5", "12.12.2026", "09:22:13"}},
                    RowCase{"NoTemperature",
                            "7,UID,ABCDEFGHIJKLMNOP,01.02.2026,11:12:13",
                            {"7", "UID", "ABCDEFGHIJKLMNOP", "", "01.02.2026", "11:12:13"}},
                    RowCase{"NeitherDataNorTemperature",
                            "7,UID,01.02.2026,11:12:13",
                            {"7", "UID", "", "", "01.02.2026", "11:12:13"}},
                    // The last field takes the current column whatever its length.
                    RowCase{"LastFieldHasNoLengthRule", "7,UID,x", {"7", "UID", "x", "", "", ""}},
                    RowCase{"ProcessingTimePrefixJoinsIndex",
                            "00012 : 7,UID,01.02.2026,11:12:13",
                            {"00012 : 7", "UID", "", "", "01.02.2026", "11:12:13"}},
                    RowCase{"StatusLineFillsOnlyIndex", "OK", {"OK", "", "", "", "", ""}},
                    RowCase{"EmptyLine", "", {"", "", "", "", "", ""}},
                    RowCase{"FieldsPastSixthAreDropped",
                            "1,2,ABCDEFGHIJKLMNOP,38.2,d,t,extra,more",
                            {"1", "2", "ABCDEFGHIJKLMNOP", "38.2", "d", "t"}},
                    RowCase{"LongFieldsAreCut",
                            "0123456789012345678901234567890123456789012345678901234,u",
                            {"0123456789012345678901234567890123456789012345678", "u", "", "", "", ""}}),
    [](const auto& row) { return std::string(row.param.name); });

// Each line ends at CR, with an LF right after it taken as part of the same end; text after the
// last CR is no line, so "a,b\r\nc" gives only "a,b".
TEST(DatabaseExportTest, RecordLinesEndAtCr) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(SplitRecordLines(""), Lines{});
    EXPECT_EQ(SplitRecordLines("a,b\r\nc"), Lines{"a,b"});
    // A CR without LF ends a line without swallowing the next line's first character.
    EXPECT_EQ(SplitRecordLines("a\rbc\r\n\r\nd\r"), (Lines{"a", "bc", "", "d"}));
}

TEST(DatabaseExportTest, EmptyTextGivesTitleRowOnly) {
    const std::string file = BuildDatabaseSpreadsheet("");
    // The first and last "<Row>" are at the same place, so there is at most one row; with the
    // heading found below, that is the title row.
    EXPECT_EQ(file.find("<Row>"), file.rfind("<Row>"));
    EXPECT_NE(file.find("Temperature</Data>"), std::string::npos);
    // Even with no records the file must close its table, worksheet and workbook, each closing tag
    // followed by CR LF.
    EXPECT_TRUE(file.ends_with("  </Table>\r\n </Worksheet>\r\n</Workbook>\r\n"));
}

TEST(DatabaseExportTest, AtMostThreeThousandRows) {
    std::string text;
    // 3005 lines of index and UID: five more than the limit.
    for (int i = 1; i <= 3005; ++i) {
        text += std::to_string(i) + ",UID\r\n";
    }
    const std::string file = BuildDatabaseSpreadsheet(text);
    size_t rows = 0;
    // Counts "<Row>" by searching again one past each hit.
    for (size_t at = file.find("<Row>"); at != std::string::npos; at = file.find("<Row>", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 3001u); // title row + 3000
    // Index 3000 must be present and 3001 absent, so the first 3000 lines are the ones kept.
    EXPECT_NE(file.find(">3000</Data>"), std::string::npos);
    EXPECT_EQ(file.find(">3001</Data>"), std::string::npos);
}

TEST(DatabaseExportTest, UnwritablePathFails) {
    test::TempDir dir;
    // A missing parent directory is not created, and a path naming a directory cannot be written;
    // both must report failure.
    EXPECT_FALSE(WriteDatabaseSpreadsheet(dir.File("missing/records.xml"), kListing).ok());
    EXPECT_FALSE(WriteDatabaseSpreadsheet(dir.Path(), kListing).ok()); // a directory
}

} // namespace
} // namespace ostrel
