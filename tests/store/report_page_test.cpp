// `ostrel report` as a line manager reads it: the page a browser with no network draws (yield per lot,
// station, recipe and hour; the Pareto of causes with their full names and counts; stopped and locked
// readers apart; runs that never closed), pictured by headless Chromium at a desktop's and a phone's
// width (build/screenshots/report-page*.png); and every text from the store escaped on the page and
// guarded in the CSV, group keys and causes included.
#include "base/utf8.h"
#include "station/results_report.h"
#include "station/results_store.h"
#include "support/json_reader.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// A shift of a line: two stations, a dozen causes among the failures, readers stopped and locked, and
// one run killed before it closed.
void WriteShift(const std::string& db) {
    auto store = std::move(MakeStore(ParseStoreAddress(db).value()).value());
    ASSERT_TRUE(store->Open());
    const char* reasons[] = {
        "flash: connection to /dev/pts/3 lost: Input/output error",
        "flash: connection to /dev/pts/9 lost: Input/output error",
        "identify: not a reader: no answer to VER nor to the bootloader's Connect",
        "program-tag: read back: word 2 holds 0000, written 1234",
        "flash: cancelled (stopped at 64 %)",
        "locked: 3 failed runs in a row at #4 (max-failures = 3)",
        "check-version: VER shows \"OSTREL-LF 1.0\", expected 1.1",
    };
    for (int i = 0; i < 60; ++i) {
        StationRecord r;
        r.runId = i < 30 ? "run-1" : "run-2";
        r.station = i % 3 ? "st1" : "st2";
        r.port = "ttyVR" + std::to_string(i);
        r.time = "2026-12-13T0" + std::to_string(7 + i % 3) + ":00:" + std::to_string(10 + i % 50) + "Z";
        r.lot = i % 2 ? "LOT-7" : "LOT-8";
        r.recipe = "/srv/recipes/line3.recipe";
        r.recipeSha256 = "ab12cd34ef56ab12cd34ef56";
        r.passed = i % 4 != 1 && i % 7 != 2;
        r.reason = r.passed ? "" : reasons[i % 7];
        ASSERT_TRUE(store->Write(RowFromRecord(r)));
    }
    RunInfo killed;
    killed.runId = "run-3";
    killed.station = "st2";
    killed.host = "bench-2";
    killed.start = "2026-12-13T09:30:00Z";
    killed.ended = "running";
    ASSERT_TRUE(store->WriteRun(killed));
}

TEST(ReportPage, IsOneSelfContainedPageALineManagerReadsAtAGlance) {
    const test::TempDir dir;
    const std::string db = dir.File("line.sqlite");
    WriteShift(db);
    const std::string page = dir.File("report.html");
    const auto made = test::RunOstrel("report " + db + " --html " + page);
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string html = test::ReadFile(page);
    // Causes as data, whole, with counts as integers: two ports' connection losses are one cause.
    EXPECT_NE(html.find("<div class='label'>flash/connection-lost</div>"), std::string::npos);
    EXPECT_NE(html.find("<div class='label'>identify/not-a-reader</div>"), std::string::npos);
    EXPECT_EQ(html.find("/dev/pts/3 lost</div><div class='track'>"), std::string::npos);
    EXPECT_EQ(html.find(".0</text>"), std::string::npos);
    // Stopped and locked apart from failures; runs never closed listed; hours marked UTC.
    EXPECT_NE(html.find("Stopped<b>"), std::string::npos);
    EXPECT_NE(html.find("Locked<b>"), std::string::npos);
    EXPECT_NE(html.find("Runs ended without closing"), std::string::npos);
    EXPECT_NE(html.find("run-3"), std::string::npos);
    EXPECT_NE(html.find("Yield per hour (UTC)"), std::string::npos);
    EXPECT_NE(html.find("Yield per station"), std::string::npos);
    EXPECT_NE(html.find("Yield by recipe"), std::string::npos);
    // Nothing fetched from anywhere: no scripts, no links, no remote pictures.
    for (const char* remote : {"http:", "https:", "<script", "<link", "src="}) {
        EXPECT_EQ(html.find(remote), std::string::npos) << remote;
    }
    if (test::RunCommand("command -v chromium").status != 0) {
        GTEST_SKIP() << "chromium is not installed: the page is not drawn";
    }
    std::filesystem::create_directories(OSTREL_SCREENSHOT_DIR);
    for (const auto& [name, size] :
         {std::pair{"report-page.png", "1366,900"}, std::pair{"report-page-phone.png", "390,844"}}) {
        const std::string shot = std::string(OSTREL_SCREENSHOT_DIR) + "/" + name;
        std::filesystem::remove(shot);
        const auto drawn = test::RunCommand("timeout 60 chromium --headless --no-sandbox --disable-gpu "
                                            "--hide-scrollbars --window-size=" +
                                            std::string(size) + " --screenshot=" + shot + " file://" + page);
        ASSERT_TRUE(std::filesystem::exists(shot)) << drawn.out;
        EXPECT_GT(std::filesystem::file_size(shot), 10000u);
    }
}

TEST(ReportJson, GroupsFailuresByCauseWithExampleReasons) {
    const test::TempDir dir;
    const std::string db = dir.File("line.sqlite");
    WriteShift(db);
    const auto ran = test::RunOstrel("report " + db + " --json");
    ASSERT_EQ(ran.status, 0) << ran.out;
    const auto json = test::JsonReader::Parse(ran.out);
    ASSERT_TRUE(json) << ran.out;
    const auto& causes = (*json)["causes"].items;
    ASSERT_FALSE(causes.empty());
    bool lost = false;
    for (const auto& cause : causes) {
        EXPECT_EQ(cause["cause"].text.find("/dev/"), std::string::npos) << cause["cause"].text;
        if (cause["cause"].text == "flash/connection-lost") {
            lost = true;
            EXPECT_EQ(cause["examples"].items.size(), 2u); // both ports' reasons, as examples
        }
        EXPECT_NE(cause["cause"].text, "stopped"); // not a failure of the reader
    }
    EXPECT_TRUE(lost) << ran.out;
    EXPECT_GT((*json)["stopped"].number, 0);
    EXPECT_GT((*json)["locked"].number, 0);
    const double yield = (*json)["yield_percent"].number;
    EXPECT_GT(yield, (*json)["yield_of_all_percent"].number); // stopped and locked left out of the yield
    ASSERT_EQ((*json)["runs_not_closed"].items.size(), 1u);
}

TEST(ReportTexts, EveryTextFromTheStoreIsEscapedOnThePageAndGuardedInTheCsv) {
    const std::string hostile = "<script>alert(1)</script>=1+1";
    RecordRow row;
    row.values = {
        {"lot", hostile},    {"station", hostile}, {"operator", hostile}, {"recipe", hostile},
        {"reason", hostile}, {"cause", hostile},   {"result", "FAIL"},    {"start", "2026-12-13T07:00:00Z"},
        {"image", hostile}};
    Report report = MakeReport({row}, ReportGroupNames());
    report.openRuns.push_back(OpenRun{hostile, hostile, hostile, hostile});
    const std::string html = ReportHtml(report, hostile);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
    const std::string csv = ReportCsv(report);
    EXPECT_EQ(csv.find(",=1+1"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",<script>alert(1)</script>=1+1,"), std::string::npos); // no formula: kept whole
    // A key that is itself a formula is guarded.
    row.values["lot"] = "=1+1";
    const std::string guarded = ReportCsv(MakeReport({row}, {"lot"}));
    EXPECT_NE(guarded.find("lot,'=1+1,"), std::string::npos) << guarded;
    EXPECT_EQ(guarded.find(",=1+1"), std::string::npos) << guarded;
}

TEST(ReportTexts, LabelsAreCutAtCharacterBoundaries) {
    const std::string wide = "Prüfstand Süd — Linie 3 — Ölwechsel ÄÖÜ äöü ß";
    for (size_t chars = 4; chars < 40; ++chars) {
        const std::string cut = CutText(wide, chars);
        // What is kept ends where a character ends: the next byte of the text starts one.
        ASSERT_GE(cut.size(), 3u);
        const std::string kept = cut.substr(0, cut.size() - 3);
        ASSERT_EQ(wide.compare(0, kept.size(), kept), 0);
        EXPECT_NE(static_cast<unsigned char>(wide[kept.size()]) & 0xC0, 0x80) << chars;
        EXPECT_EQ(CharacterCount(cut), chars);
    }
}

} // namespace
} // namespace ostrel
