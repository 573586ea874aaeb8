// `ostrel db read` and `send` as a production script uses them, against the virtual reader: a long
// listing arrives whole in every format, and a reader that keeps talking does not hold the run.
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "virtual_reader.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace ostrel {
namespace {

// Paced at the line rate the terminal sets, as a serial line carries a long listing; this baud keeps
// 500 records to a few seconds.
constexpr const char* kFastBaud = "-b 115200 ";

class DbListingCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
    }
    void StartReader(sim::VirtualReaderOptions options) {
        options.registerPort = false;
        options.baudPace = true;
        reader = std::make_unique<sim::VirtualReader>(std::move(options));
        std::string error;
        if (!reader->Start(&error)) {
            GTEST_SKIP() << "no virtual reader: " << error;
        }
    }
    test::CommandResult Ostrel(const std::string& args) {
        return test::RunCommand("(cd '" + dir.Path() + "' && XDG_CONFIG_HOME='" + dir.Path() +
                                "' XDG_RUNTIME_DIR='" + dir.Path() + "' '" + OSTREL_BIN_DIR +
                                "/ostrel' --port '" + reader->PtsPath() + "' " + args + " 2>'" +
                                dir.File("err.txt") + "')");
    }
    std::string Err() const { return test::ReadFile(dir.File("err.txt")); }

    test::TempDir dir;
    std::unique_ptr<sim::VirtualReader> reader;
};

// 500 records; some carry the characters a spreadsheet, a CSV or a JSON text must escape.
std::vector<std::string> Records() {
    std::vector<std::string> records;
    for (int i = 1; i <= 500; ++i) {
        std::ostringstream line;
        line << i << ",E0040100" << 1000000 + i << ",DATA" << (i % 7 == 0 ? "<&>\"\\" : "12345")
             << 1000000 + i << ",37." << i % 10 << ",13.12.2026,09:" << 10 + i % 50 << ":0" << i % 10;
        records.push_back(line.str());
    }
    return records;
}

TEST_F(DbListingCliTest, FiveHundredRecordsArriveWholeInEveryFormat) {
    const auto records = Records();
    std::string dbText;
    for (const auto& r : records) {
        dbText += r + "\n";
    }
    test::WriteFile(dir.File("db.txt"), dbText);
    sim::VirtualReaderOptions options;
    options.dbPath = dir.File("db.txt");
    StartReader(options);
    if (IsSkipped()) {
        return;
    }

    // The listing ends after a quiet period; three seconds, so that a loaded machine (a sanitizer
    // build beside other jobs) pausing the reader's process for a moment does not end it early.
    const auto read = Ostrel(std::string(kFastBaud) + "-q db read --quiet-ms 3000 --xml db.xml --csv db.csv");
    ASSERT_EQ(read.status, 0) << Err();
    EXPECT_EQ(read.out, dbText); // the listing on stdout, LF line ends

    std::string csv = "Index,UID,Data,Temperature,Date,Time\n";
    for (const auto& r : records) {
        std::string row;
        std::istringstream fields(r);
        for (std::string cell; std::getline(fields, cell, ',');) {
            const bool quote = cell.find('"') != std::string::npos;
            std::string quoted;
            for (char c : cell) {
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            }
            row += (row.empty() ? "" : ",") + (quote ? "\"" + quoted + "\"" : cell);
        }
        csv += row + "\n";
    }
    EXPECT_EQ(test::ReadFile(dir.File("db.csv")), csv);

    const std::string xml = test::ReadFile(dir.File("db.xml"));
    size_t rows = 0;
    for (size_t at = xml.find("<Row>"); at != std::string::npos; at = xml.find("<Row>", at + 1)) {
        ++rows;
    }
    EXPECT_EQ(rows, 501u); // the titles and every record
    EXPECT_NE(xml.find(">DATA&lt;&amp;&gt;\"\\1000007</Data>"), std::string::npos);
    EXPECT_NE(xml.find(">E0040100" + std::to_string(1000500) + "</Data>"), std::string::npos);

    // The JSON read back by a JSON parser: every record's six cells, byte for byte.
    const auto json = Ostrel(std::string(kFastBaud) + "-q db read --quiet-ms 3000 --json > db.json");
    ASSERT_EQ(json.status, 0) << Err();
    const auto back = test::RunCommand(
        "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert "
        "d[\"count\"]==len(d[\"records\"]); "
        "[print(\",\".join(r[k] for k in (\"index\",\"uid\",\"data\",\"temperature\",\"date\",\"time\"))) "
        "for r in d[\"records\"]]' '" +
        dir.File("db.json") + "'");
    if (back.status == 127) {
        GTEST_SKIP() << "python3 is not available to read the JSON back";
    }
    EXPECT_EQ(back.out, dbText);
}

// A reader that never stops reporting tag reads: send ends once no reply of VER's form came for the
// quiet time, and a listing once no record came, tag reads or not.
TEST_F(DbListingCliTest, ATalkingReaderEndsSendAndTheListingOnTheirOwnLines) {
    sim::VirtualReaderOptions options;
    // A line every 20 ms: never a quiet period. The quiet period asked for is long enough that a busy
    // machine pausing a process cannot fake one before the deadline.
    options.tagReadsPerSecond = 50;
    StartReader(options);
    if (IsSkipped()) {
        return;
    }
    const auto send = Ostrel(std::string(kFastBaud) + "send VER --quiet-ms 1000 --timeout 20000");
    EXPECT_EQ(send.status, 0) << Err();
    EXPECT_NE(send.out.find("OSTREL"), std::string::npos) << send.out;
    EXPECT_EQ(Err().find("still talking"), std::string::npos) << Err();

    const auto db = Ostrel(std::string(kFastBaud) + "db read --quiet-ms 1000 --timeout 20000 --xml db.xml");
    EXPECT_EQ(db.status, 0) << Err();
    EXPECT_TRUE(std::filesystem::exists(dir.File("db.xml")));
    // Only records: the tag reads that came between and after them are not in the listing.
    EXPECT_EQ(db.out.find("\n999"), std::string::npos) << db.out;
    EXPECT_NE(db.out.rfind("1,", 0), std::string::npos) << db.out;
}

} // namespace
} // namespace ostrel
