// `ostrel report --html` as a quality engineer opens it: one page that a browser with no network draws,
// charts included. Headless Chromium takes its picture (build/screenshots/report-page.png), which is
// kept for a look; skipped where Chromium is not installed.
#include "station/results_store.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ReportPage, IsOneSelfContainedPageThatABrowserDraws) {
    const test::TempDir dir;
    const std::string db = dir.File("line.sqlite");
    {
        auto store = std::move(MakeStore(ParseStoreAddress(db).value()).value());
        ASSERT_TRUE(store->Open());
        const char* reasons[] = {"", "not a reader", "flash: Programming Failed", "not a reader"};
        for (int i = 0; i < 24; ++i) {
            StationRecord r;
            r.runId = "run-1";
            r.station = i % 2 ? "st1" : "st2";
            r.port = "ttyVR" + std::to_string(i);
            r.time = "2026-12-13T0" + std::to_string(7 + i % 3) + ":00:" + std::to_string(10 + i) + "Z";
            r.passed = i % 4 == 0 || i % 5 == 0;
            r.reason = r.passed ? "" : reasons[1 + i % 3];
            ASSERT_TRUE(store->Write(RowFromRecord(r)));
        }
    }
    const std::string page = dir.File("report.html");
    const auto made = test::RunOstrel("report " + db + " --html " + page);
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string html = test::ReadFile(page);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    // A reason is written whole under its bar (it was cut at 24 characters, and the picture's edge cut
    // the rest).
    EXPECT_NE(html.find(">flash: Programming Failed</text>"), std::string::npos);
    // Nothing fetched from anywhere: no scripts, no links, no remote pictures.
    for (const char* remote : {"http:", "https:", "<script", "<link", "src="}) {
        EXPECT_EQ(html.find(remote), std::string::npos) << remote;
    }
    if (test::RunCommand("command -v chromium").status != 0) {
        GTEST_SKIP() << "chromium is not installed: the page is not drawn";
    }
    std::filesystem::create_directories(OSTREL_SCREENSHOT_DIR);
    const std::string shot = std::string(OSTREL_SCREENSHOT_DIR) + "/report-page.png";
    std::filesystem::remove(shot);
    const auto drawn = test::RunCommand("timeout 60 chromium --headless --no-sandbox --disable-gpu "
                                        "--window-size=900,1400 --screenshot=" +
                                        shot + " file://" + page);
    ASSERT_TRUE(std::filesystem::exists(shot)) << drawn.out;
    EXPECT_GT(std::filesystem::file_size(shot), 10000u);
}

} // namespace
} // namespace ostrel
