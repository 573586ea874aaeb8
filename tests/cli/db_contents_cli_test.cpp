// What `ostrel db read` writes for a database in each of its forms, against the virtual reader: an empty
// database (the reader says "DB EMPTY") is zero records everywhere, and tag data a spreadsheet would run
// as a formula is kept as text in the CSV while the XML keeps it as it came.
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

const std::string kCsvHeader = "Index,UID,Data,Temperature,Date,Time\n";
// Every cell of this record begins with a character a spreadsheet reads as the start of a formula,
// except the date and the time.
const std::string kFormulaRecord = "-1,@SUM(A1:A9),=1+2+3+4+5+6+7+8,+5.0,13.12.2026,09:10:00\n";

struct DbCase {
    const char* name;
    std::string database; // the reader's record lines
    std::string args;
    std::string out;    // stdout, exactly
    std::string file;   // a file the run writes; empty: none
    std::string inFile; // a part of that file; empty: not checked
    int xmlRows = -1;   // <Row> elements in that file (the title row included); -1: not counted
};

class DbContents : public testing::TestWithParam<DbCase> {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        test::WriteFile(dir.File("db.txt"), GetParam().database);
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.dbPath = dir.File("db.txt");
        reader = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader->Start(&error)) {
            GTEST_SKIP() << "no virtual reader: " << error;
        }
    }
    test::TempDir dir;
    std::unique_ptr<sim::VirtualReader> reader;
};

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

TEST_P(DbContents, AreWrittenAsRecords) {
    const DbCase& c = GetParam();
    const auto run = test::RunCommand("(cd '" + dir.Path() + "' && XDG_CONFIG_HOME='" + dir.Path() +
                                      "' XDG_RUNTIME_DIR='" + dir.Path() + "' '" + OSTREL_BIN_DIR +
                                      "/ostrel' -q --port '" + reader->PtsPath() + "' " + c.args +
                                      " --quiet-ms 500 2>err.txt)");
    const std::string err = test::ReadFile(dir.File("err.txt"));
    ASSERT_EQ(run.status, 0) << err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.out.find("DB EMPTY"), std::string::npos);
    if (c.database.empty()) {
        EXPECT_NE(err.find("0 records"), std::string::npos) << err;
    }
    if (c.file.empty()) {
        return;
    }
    const std::string file = test::ReadFile(dir.File(c.file));
    EXPECT_EQ(file.find("DB EMPTY"), std::string::npos) << file;
    EXPECT_NE(file.find(c.inFile), std::string::npos) << file;
    if (c.xmlRows >= 0) {
        EXPECT_EQ(Count(file, "<Row>"), static_cast<size_t>(c.xmlRows)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbContents,
    testing::Values(
        DbCase{"EmptyListingPrintsNothing", "", "db read", "", "", "", -1},
        DbCase{"EmptyJsonCountsZero", "", "db read --json",
               "{\"ok\":true,\"records\":[],\"count\":0,\"recovery\":null,\"error\":null}\n", "", "", -1},
        DbCase{"EmptyCsvToStdoutIsTheHeader", "", "db read --csv -", kCsvHeader, "", "", -1},
        DbCase{"EmptyCsvFileIsTheHeader", "", "db read --csv db.csv", "", "db.csv", kCsvHeader, -1},
        DbCase{"EmptyXmlIsTheTitleRowAlone", "", "db read --xml db.xml", "", "db.xml", "<Table", 1},
        DbCase{"FormulaCellsInCsvAreText", kFormulaRecord, "db read --csv -",
               kCsvHeader + "'-1,'@SUM(A1:A9),'=1+2+3+4+5+6+7+8,'+5.0,13.12.2026,09:10:00\n", "", "", -1},
        DbCase{"FormulaCellsInXmlStayAsTheyCame", kFormulaRecord, "db read --xml db.xml", kFormulaRecord,
               "db.xml", ">=1+2+3+4+5+6+7+8</Data>", 2},
        DbCase{"FormulaCellsInJsonStayAsTheyCame", kFormulaRecord, "db read --json",
               "{\"ok\":true,\"records\":[{\"index\":\"-1\",\"uid\":\"@SUM(A1:A9)\",\"data\":\"=1+2+3+4+5+"
               "6+7+8\","
               "\"temperature\":\"+5.0\",\"date\":\"13.12.2026\",\"time\":\"09:10:00\"}],\"count\":1,"
               "\"recovery\":null,\"error\":null}\n",
               "", "", -1}),
    [](const testing::TestParamInfo<DbCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
