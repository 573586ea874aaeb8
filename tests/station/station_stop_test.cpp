// Stopping a station: a stop at any moment of an 8-reader flash ends every run within a few seconds with
// a record for each reader (none waits for a lock a stopping worker holds), and a second stop records
// the runs still going as they stand. Readers never started are recorded as untouched.
// OSTREL_STATION_STOPS=50 runs the stop at 50 random moments instead of the suite's few.
#include "station/recipe_check.h"
#include "station/station_engine.h"
#include "support/hex_text.h"
#include "support/station_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "virtual_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>

namespace ostrel {
namespace {

constexpr int kReaders = 8;
constexpr int kImageBytes = 8 * 1024; // small: the suite's share stays small
constexpr int kStopLimitMs = 5000;

class StationStop : public test::StationFixture {
  protected:
    void SetUp() override {
        test::WriteFile(dir_.File("fw.hex"), test::HexImageText(kImageBytes / 16, 5, 7));
        test::WriteFile(dir_.File("flash.recipe"),
                        "[identify]\n[flash]\nimage = fw.hex\ntarget = from-ver\n");
        auto recipe = PrepareRecipe(dir_.File("flash.recipe"));
        ASSERT_TRUE(recipe) << recipe.error().text;
        recipe_ = std::make_unique<PreparedRecipe>(std::move(*recipe));
    }
    // kReaders fresh readers (their flash state in a folder of this round).
    void StartReaders(int round) {
        readers_.clear();
        for (int i = 0; i < kReaders; ++i) {
            sim::VirtualReaderOptions options;
            options.name = "ttyST" + std::to_string(i);
            options.baudPace = true;
            options.eraseTimeScale = 0;
            options.statePath = dir_.File("r" + std::to_string(round) + "-" + std::to_string(i) + ".state");
            StartReader(options);
            ASSERT_FALSE(HasFailure());
        }
    }

    std::unique_ptr<PreparedRecipe> recipe_;
};

TEST_F(StationStop, AStopAtAnyMomentEndsEveryRunWithARecord) {
    const char* count = std::getenv("OSTREL_STATION_STOPS");
    const int rounds = count != nullptr ? std::max(1, std::atoi(count)) : 3;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moment(0, 2500);
    for (int round = 0; round < rounds; ++round) {
        StartReaders(round);
        StationOptions options;
        options.run.runId = "R" + std::to_string(round);
        options.jobs = round % 2 == 0 ? 0 : 5; // some readers wait for a job when the stop comes
        StationEngine engine(*recipe_, options);
        for (int i = 0; i < kReaders; ++i) {
            engine.Add(ReaderPort{"ttyST" + std::to_string(i), "", ""});
        }
        const int stopAt = moment(random);
        engine.WaitFor(stopAt);
        engine.Stop();
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(engine.WaitFor(kStopLimitMs))
            << "round " << round << ", stopped after " << stopAt << " ms";
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        const auto records = engine.Records();
        ASSERT_EQ(records.size(), static_cast<size_t>(kReaders)) << "round " << round;
        for (const auto& record : records) {
            EXPECT_TRUE(record.passed || !record.reason.empty()) << record.port;
            // A reader not started is untouched, never "state unknown".
            if (record.steps.empty() && record.reason == "cancelled") {
                EXPECT_EQ(record.readerLeft, ReaderState::Untouched) << record.port;
                EXPECT_EQ(record.cause, "stopped") << record.port;
            }
        }
        RecordProperty("round" + std::to_string(round) + "_stop_ms", static_cast<int>(took.count()));
    }
}

TEST_F(StationStop, ASecondStopRecordsTheRunsStillGoingAsTheyStand) {
    StartReaders(0);
    StationOptions options;
    options.run.runId = "R";
    auto engine = std::make_unique<StationEngine>(*recipe_, options);
    for (int i = 0; i < kReaders; ++i) {
        engine->Add(ReaderPort{"ttyST" + std::to_string(i), "", ""});
    }
    // Once an update has got past its hand-over (its percentage moved).
    ASSERT_TRUE(engine->WaitForViews(
        [](const std::vector<ReaderView>& views) {
            return std::any_of(views.begin(), views.end(), [](const ReaderView& v) { return v.percent > 0; });
        },
        test::kWaitLimitMs));
    const auto written = engine->Abandon();
    const auto records = engine->Records();
    EXPECT_EQ(records.size(), static_cast<size_t>(kReaders));
    int leftInBootloader = 0;
    for (const auto& record : written) {
        EXPECT_NE(record.reason.find("ended by a second stop request"), std::string::npos) << record.reason;
        // Counted as stopped, not as a failure of the step it was in.
        EXPECT_EQ(record.cause, "stopped") << record.reason;
        // A flash that had written blocks left its reader in the bootloader; a run in any other step
        // left it in a state not known without asking.
        const bool flashing = record.reason.rfind("flash: ", 0) == 0;
        const bool wrote = flashing && record.reason.find(" at 0 %") == std::string::npos;
        if (wrote) {
            EXPECT_EQ(record.readerLeft, ReaderState::Bootloader) << record.port << ": " << record.reason;
            ++leftInBootloader;
        } else if (!flashing) {
            EXPECT_EQ(record.readerLeft, ReaderState::Unknown) << record.port << ": " << record.reason;
        }
    }
    EXPECT_GT(leftInBootloader, 0) << "no run was caught writing blocks";
    // The runs' own ends come later and are not written again.
    ASSERT_TRUE(engine->WaitFor(kStopLimitMs));
    EXPECT_EQ(engine->Records().size(), static_cast<size_t>(kReaders));
}

} // namespace
} // namespace ostrel
