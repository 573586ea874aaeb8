// `ostrel report` and `ostrel results` as a user runs them against the stores: a reader changes nothing
// (a missing store is an error, never made; a torn file is left as it is; a read-only role reads), one
// store is never two roles of a command, bad options are usage errors and an unreachable server is a
// failure with its reason, and what a store holds reaches the terminal filtered.
#include "station/results_store.h"
#include "support/pg_server.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Writes count records through the library's own store for any address ParseStoreAddress accepts,
// so each test starts from a store in the format its address names. Records alternate by n: with
// count 4, n = 0 and 2 pass while 1 and 3 fail with a reason. Seconds start at 10, so a count of
// 50 or more would give an invalid time such as 07:00:60. An ASSERT failing here leaves only this
// helper, not the calling test.
void WriteRecords(const std::string& address, int count, const std::string& lot = "LOT7") {
    auto store = std::move(MakeStore(ParseStoreAddress(address).value()).value());
    ASSERT_TRUE(store->Open());
    for (int n = 0; n < count; ++n) {
        StationRecord r;
        r.time = "2026-12-13T07:00:" + std::to_string(10 + n) + "Z";
        r.runId = "run-1";
        r.station = "st1";
        r.port = "ttyVR" + std::to_string(n);
        r.lot = lot;
        r.passed = n % 2 == 0;
        r.reason = r.passed ? "" : "identify: not a reader";
        ASSERT_TRUE(store->Write(RowFromRecord(r)));
    }
}

class MissingStore : public testing::TestWithParam<const char*> {};

// Each of the three commands reads the missing name, and the import also names a target it must
// not create.
TEST_P(MissingStore, IsAnErrorAndNothingIsCreated) {
    const test::TempDir dir;
    const std::string missing = dir.File(std::string("typo") + GetParam());
    for (const std::string& command : {"report " + missing, "report --verify " + missing,
                                       "results import " + missing + " --into " + dir.File("into.jsonl")}) {
        SCOPED_TRACE(command);
        const auto ran = test::RunOstrel(command);
        EXPECT_EQ(ran.status, 1) << ran.out;
        EXPECT_NE(ran.out.find("no such store"), std::string::npos) << ran.out;
    }
    // Empty only if no command created the store or the import's target.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())); // neither the store nor the import's target
}

INSTANTIATE_TEST_SUITE_P(Kinds, MissingStore, testing::Values(".sqlite", ".jsonl", ".csv"),
                         [](const testing::TestParamInfo<const char*>& row) {
                             // Skipping the first character drops the dot, so ".sqlite" names the
                             // case "sqlite".
                             return std::string(row.param + 1);
                         });

TEST(ReadingAStore, LeavesATornFileAsItIs) {
    const test::TempDir dir;
    const std::string log = dir.File("torn.jsonl");
    WriteRecords(log, 2);
    // Cutting 5 bytes leaves the second of the two lines incomplete; the report must still exit 0
    // and the file must stay byte for byte the same, so reading never repairs or trims it.
    std::filesystem::resize_file(log, std::filesystem::file_size(log) - 5); // the last line cut short
    const std::string before = test::ReadFile(log);
    const auto ran = test::RunOstrel("report " + log);
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(test::ReadFile(log), before);
}

// Each command that names one store in two roles, and the file it would have destroyed.
struct TwoRoles {
    const char* name;
    const char* store;   // the file made with records first
    const char* command; // %s is the store's path
};

class OneStoreTwoRoles : public testing::TestWithParam<TwoRoles> {};

TEST_P(OneStoreTwoRoles, IsRefusedAndTheStoreKept) {
    const test::TempDir dir;
    const std::string store = dir.File(GetParam().store);
    WriteRecords(store, 3);
    const std::string before = test::ReadFile(store);
    std::string command = GetParam().command;
    // Every %s is replaced, not only the first, since each command names the store twice.
    for (size_t at; (at = command.find("%s")) != std::string::npos;) {
        command.replace(at, 2, store);
    }
    // Another name for the same file (a link) is the same file.
    const std::string link = dir.File("link-" + std::string(GetParam().store));
    std::filesystem::create_symlink(store, link);
    // The second form keeps the text up to the last occurrence of the store path and puts the link
    // there, e.g. "results push <store> --spool <link>". Both forms must exit 2, the usage-error
    // status, with the store untouched.
    for (const std::string& line : {command, command.substr(0, command.rfind(store)) + link}) {
        SCOPED_TRACE(line);
        const auto ran = test::RunOstrel(line);
        EXPECT_EQ(ran.status, 2) << ran.out;
        EXPECT_EQ(test::ReadFile(store), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OneStoreTwoRoles,
    testing::Values(TwoRoles{"PushSpoolIntoItself", "s.jsonl", "results push %s --spool %s"},
                    TwoRoles{"HtmlOverTheDatabase", "same.sqlite", "report %s --html %s"},
                    TwoRoles{"HtmlOverTheFile", "same.jsonl", "report %s --html %s"},
                    TwoRoles{"ImportIntoItself", "same.csv", "results import %s --into %s"}),
    [](const testing::TestParamInfo<TwoRoles>& row) { return std::string(row.param.name); });

TEST(ResultsImport, ARecordWithABadNumberIsNamedAndTheOthersGoIn) {
    const test::TempDir dir;
    const std::string from = dir.File("old.jsonl");
    WriteRecords(from, 2);
    std::string text = test::ReadFile(from);
    // A hand-edited line: a position of twenty digits (it once aborted the program).
    std::string bad = text.substr(0, text.find('\n'));
    // 15 is the length of both replaced fields. The copied first line gets another port and a
    // position of twenty digits, larger than a signed 64-bit integer holds.
    bad.replace(bad.find("\"port\":\"ttyVR0\""), 15, "\"port\":\"ttyVR9\"");
    bad.replace(bad.find("\"position\":null"), 15, "\"position\":12345678901234567890");
    {
        std::ofstream out(from, std::ios::app);
        out << bad << "\n";
    }
    const std::string into = dir.File("line.sqlite");
    const auto ran = test::RunOstrel("results import " + from + " --into " + into);
    // Exit 1 for the one refused record, yet the two good ones are loaded; the bad line is the
    // third, counted from 1.
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_NE(ran.out.find("record 3 refused"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("position"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("Loaded 2 records"), std::string::npos) << ran.out;
}

TEST(ReportOptions, BadTimesAreUsageErrorsAndAnUnreachableServerIsAFailureWithItsReason) {
    const test::TempDir dir;
    const std::string db = dir.File("line.sqlite");
    WriteRecords(db, 2);
    // None of these is in the accepted time form; each must be a usage error (status 2), not a
    // failure or a silent empty report.
    for (const char* time : {"garbage", "2026-13-01", "2026-12-13 07:00", "13.12.2026"}) {
        const auto ran = test::RunOstrel("report " + db + " --since '" + time + "'");
        EXPECT_EQ(ran.status, 2) << time << ": " << ran.out;
    }
    // Shortened forms are accepted: an hour without minutes, and a date with only a Z.
    EXPECT_EQ(test::RunOstrel("report " + db + " --since 2026-12-13T07 --until 2026-12-14Z").status, 0);
    // The host is a path in the temporary directory where no server listens, so the connection
    // fails: exit 1, a failure, not 2, and the output must say why.
    const auto away = test::RunOstrel("report 'postgresql:///line?host=" + dir.File("no-server") + "'");
    EXPECT_EQ(away.status, 1) << away.out;
    EXPECT_NE(away.out.find("cannot connect"), std::string::npos) << away.out;
}

TEST(ReportOptions, HtmlDashGoesToTheStandardOutput) {
    const test::TempDir dir;
    const std::string db = dir.File("line.sqlite");
    WriteRecords(db, 2);
    // Runs inside dir so that, were "-" taken as a file name, a file named "-" would appear there;
    // the output must begin with the doctype.
    const auto ran = test::RunCommand("cd " + dir.Path() + " && " + OSTREL_BIN_DIR + "/ostrel report " + db +
                                      " --html - 2>&1");
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ran.out.rfind("<!DOCTYPE html>", 0), 0u) << ran.out.substr(0, 200);
    EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
}

TEST(ReportOptions, TextsFromTheStoreReachTheTerminalWithoutTheirControlCharacters) {
    const test::TempDir dir;
    const std::string db = dir.File("line.sqlite");
    // The lot carries raw ESC and BEL bytes; the report must print each one as escaped text such
    // as \x1B, so no raw ESC byte reaches the terminal.
    WriteRecords(db, 2, "L\x1B]0;owned\x07\x1B[2J");
    const auto ran = test::RunOstrel("report " + db);
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ran.out.find('\x1B'), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("L\\x1B]0;owned\\x07\\x1B[2J"), std::string::npos) << ran.out;
}

TEST(ReportOptions, VerifyNamesATailCutOff) {
    const test::TempDir dir;
    const std::string db = dir.File("line.sqlite");
    WriteRecords(db, 4);
    EXPECT_EQ(test::RunOstrel("report --verify " + db).status, 0);
    ASSERT_EQ(
        test::RunCommand("sqlite3 " + db + " 'DELETE FROM records WHERE id = (SELECT max(id) FROM records)'")
            .status,
        0);
    const auto ran = test::RunOstrel("report --verify " + db);
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_NE(ran.out.find("station st1: 1 record after the last one present is missing"), std::string::npos)
        << ran.out;
}

TEST(ReportOptions, ACraftedViewIsRefusedNotRun) {
    const test::TempDir dir;
    const std::string db = dir.File("crafted.sqlite");
    WriteRecords(db, 1);
    // Renames the real table and puts a view named records in its place, joined with a recursive
    // sequence that has no end, so running the view would never finish; the report must see that
    // records is a view and exit 1 without querying it.
    ASSERT_EQ(test::RunCommand("sqlite3 " + db +
                               " 'ALTER TABLE records RENAME TO kept; CREATE VIEW records AS WITH RECURSIVE "
                               "n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT kept.* FROM kept, n'")
                  .status,
              0);
    const auto ran = test::RunOstrel("report " + db);
    EXPECT_EQ(ran.status, 1) << ran.out;
    EXPECT_NE(ran.out.find("records is a view"), std::string::npos) << ran.out;
}

// Skipped when no PostgreSQL server can be started. The quality role is granted only SELECT:
// report and verify must work with it, while Open for writing must fail, and IsStoreOutage false
// means that failure counts as permanent rather than as an unreachable server.
TEST(ReportOptions, ARoleThatMayOnlyReadRunsTheReportAndVerify) {
    const test::PgServer server;
    if (!server.Unavailable().empty()) {
        GTEST_SKIP() << server.Unavailable();
    }
    WriteRecords(server.Uri(), 4);
    const auto granted = server.Sql("line", "CREATE ROLE quality LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA "
                                            "public TO quality");
    ASSERT_EQ(granted.status, 0) << granted.out;
    const std::string uri = "'" + server.Uri("line", "quality") + "'";
    const auto report = test::RunOstrel("report " + uri + " --json");
    EXPECT_EQ(report.status, 0) << report.out;
    EXPECT_NE(report.out.find("\"records\":4"), std::string::npos) << report.out;
    const auto verify = test::RunOstrel("report --verify " + uri);
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_NE(verify.out.find("Chain intact: 4 records"), std::string::npos) << verify.out;
    // A writer with that role is refused as a permanent failure, not an outage.
    auto store = std::move(MakeStore(ParseStoreAddress(server.Uri("line", "quality")).value()).value());
    const Status opened = store->Open();
    ASSERT_FALSE(opened);
    EXPECT_FALSE(IsStoreOutage(opened.error())) << opened.error().text;
}

} // namespace
} // namespace ostrel
