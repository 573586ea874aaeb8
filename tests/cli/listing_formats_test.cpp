// The database listing as CSV, JSON and plain text, and the check that nothing of it is cut.
#include "base/json_text.h"
#include "base/record_text.h"
#include "cli/listing_formats.h"
#include "reader/database_export.h"

#include <gtest/gtest.h>

namespace ostrel::cli {
namespace {

TEST(ListingFormats, CsvQuotesWhatNeedsItAndKeepsLf) {
    const std::string text = "1,E0040100,0123456789ABCDEF,38.2,12.12.26,09:15:02\r\n"
                             "2,UID\"Q,12.12.26,09:16:40\r\n"
                             "3,half";
    // The four-field record fills Index, UID, Date and Time and leaves Data and Temperature empty;
    // its inner quote is doubled and the cell quoted. The trailing "3,half" has no CRLF and
    // appears in neither output.
    EXPECT_EQ(ListingCsv(text), "Index,UID,Data,Temperature,Date,Time\n"
                                "1,E0040100,0123456789ABCDEF,38.2,12.12.26,09:15:02\n"
                                "2,\"UID\"\"Q\",,,12.12.26,09:16:40\n");
    // Only CRLF becomes LF here: the record keeps its four fields and its unquoted quote.
    EXPECT_EQ(ListingWithLf(text),
              "1,E0040100,0123456789ABCDEF,38.2,12.12.26,09:15:02\n2,UID\"Q,12.12.26,09:16:40\n");
}

TEST(ListingFormats, JsonEscapesQuotesBackslashesAndControls) {
    EXPECT_EQ(JsonString("a\"b\\c\x01"), "\"a\\\"b\\\\c\\u0001\"");
    // No records still gives an object with an empty array, a count of 0 and a closing LF.
    EXPECT_EQ(ListingJson(""), "{\"records\":[],\"count\":0}\n");
    // With five fields the third is the temperature and data is the empty string, as in the CSV.
    EXPECT_EQ(
        ListingJson("7,U,1.5,d,t\r\n"),
        "{\"records\":[{\"index\":\"7\",\"uid\":\"U\",\"data\":\"\",\"temperature\":\"1.5\",\"date\":\"d\","
        "\"time\":\"t\"}],\"count\":1}\n");
}

// A temperature below zero or of three digits keeps the date and the time in their columns in every
// rendering.
TEST(ListingFormats, FiveCharacterTemperaturesKeepTheRecordWhole) {
    const std::string text =
        "1,276098100054321,-10.5,12.12.2026,09:22:07\r\n2,276098100054322,100.4,12.12.2026,09:22:08\r\n";
    // -10.5 starts with a minus and gets a leading apostrophe, as in FormulaSafeCsv; 100.4 stays
    // as it is. JSON carries both unchanged.
    EXPECT_EQ(ListingCsv(text), "Index,UID,Data,Temperature,Date,Time\n"
                                "1,276098100054321,,'-10.5,12.12.2026,09:22:07\n"
                                "2,276098100054322,,100.4,12.12.2026,09:22:08\n");
    EXPECT_EQ(
        ListingJson(text),
        "{\"records\":[{\"index\":\"1\",\"uid\":\"276098100054321\",\"data\":\"\",\"temperature\":\"-10.5\","
        "\"date\":\"12.12.2026\",\"time\":\"09:22:07\"},{\"index\":\"2\",\"uid\":\"276098100054322\","
        "\"data\":\"\",\"temperature\":\"100.4\",\"date\":\"12.12.2026\",\"time\":\"09:22:08\"}],\"count\":2}"
        "\n");
    const std::string xml = BuildDatabaseSpreadsheet(text);
    // One cell exactly as the spreadsheet writes it, CRLF included; three cells joined in sequence
    // prove temperature, date and time are adjacent and in that order.
    const auto cell = [](const char* value) {
        return std::string("    <Cell><Data ss:Type=\"String\">") + value + "</Data></Cell>\r\n";
    };
    EXPECT_NE(xml.find(cell("-10.5") + cell("12.12.2026") + cell("09:22:07")), std::string::npos) << xml;
    EXPECT_NE(xml.find(cell("100.4") + cell("12.12.2026") + cell("09:22:08")), std::string::npos) << xml;
}

TEST(ListingFormats, TheEmptyDatabaseLineIsNoRecord) {
    EXPECT_EQ(ListingRecords("DB EMPTY\r\n"), "");
    // Spaces around the message still make it the empty-database line.
    EXPECT_EQ(ListingJson(ListingRecords(" DB EMPTY \r\n")), "{\"records\":[],\"count\":0}\n");
    // Without records the CSV still has its header line.
    EXPECT_EQ(ListingCsv(ListingRecords("DB EMPTY\r\n")), "Index,UID,Data,Temperature,Date,Time\n");
    // Only the reader's message itself: a record that merely holds it stays.
    EXPECT_EQ(ListingRecords("1,DB EMPTY,d,t\r\nDB EMPTY?\r\n"), "1,DB EMPTY,d,t\r\n");
}

// A CSV cell a spreadsheet program would read as a formula gets a quote in front; others stay as they
// are, and the RFC 4180 quoting comes on top.
struct FormulaCase {
    const char* name;
    std::string cell;
    std::string csv;
};

class FormulaSafeCsv : public testing::TestWithParam<FormulaCase> {};

// The apostrophe is added before the CSV quoting, so it ends up inside the quotes: "=A1,B1"
// becomes "'=A1,B1", then "\"'=A1,B1\"".
TEST_P(FormulaSafeCsv, KeepsTheCellText) {
    EXPECT_EQ(CsvCell(FormulaSafeCell(GetParam().cell)), GetParam().csv);
}

// A leading tab or CR counts as a formula start; the CR also forces quoting. A leading double
// quote is not one and is only doubled by the RFC 4180 step; a formula character after the first
// one changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cells, FormulaSafeCsv,
    testing::Values(FormulaCase{"Equals", "=1+2", "'=1+2"}, FormulaCase{"Plus", "+49 30", "'+49 30"},
                    FormulaCase{"Minus", "-5.2", "'-5.2"}, FormulaCase{"At", "@SUM(A1)", "'@SUM(A1)"},
                    FormulaCase{"Tab", "\t=1", "'\t=1"}, FormulaCase{"CarriageReturn", "\r=1", "\"'\r=1\""},
                    FormulaCase{"QuotedAsWell", "=A1,B1", "\"'=A1,B1\""},
                    FormulaCase{"FormulaCharacterInside", "a=b-c", "a=b-c"}, FormulaCase{"Empty", "", ""},
                    FormulaCase{"LeadingQuoteStays", "\"=1", "\"\"\"=1\""}),
    [](const testing::TestParamInfo<FormulaCase>& row) { return std::string(row.param.name); });

struct CutCase {
    const char* name;
    std::string text;
    std::string reason; // a part of the reason; empty: nothing cut
};

class ListingCut : public testing::TestWithParam<CutCase> {};

// An empty expected reason demands an empty result; otherwise the expected text need only occur
// somewhere in the reason.
TEST_P(ListingCut, IsFound) {
    const std::string reason = ListingCutReason(GetParam().text);
    if (GetParam().reason.empty()) {
        EXPECT_EQ(reason, "");
    } else {
        EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
    }
}

// count records numbered from 0, each "i,UID,d,t" with CRLF: 3000 is still whole, 3001 is reported
// as "3001 records".
std::string Lines(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += std::to_string(i) + ",UID,d,t\r\n";
    }
    return text;
}

// Four characters of index and five fields of 49 characters: 254 characters, each field whole.
std::string Fields49() {
    std::string text;
    for (int i = 0; i < 5; ++i) {
        text += "," + std::string(49, 'x');
    }
    return text + "\r\n";
}

// A 50-character field is reported while the 49-character fields of the last row are not, so that
// row expects the line-length reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListingCut,
    testing::Values(CutCase{"WholeListing", Lines(3000), ""},
                    CutCase{"MoreRowsThanTheSheet", Lines(3001), "3001 records"},
                    CutCase{"FieldLongerThanACell", "1," + std::string(50, 'U') + ",d,t\r\n",
                            "line 1 has a field"},
                    CutCase{"SeventhField", "1,u,0123456789ABCDEF,38.2,d,t,x\r\n", "more than 6 fields"},
                    CutCase{"LineAtTheLinkLimit", "1234" + Fields49(), "line 1 reached 254"}),
    [](const testing::TestParamInfo<CutCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel::cli
