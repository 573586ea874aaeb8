// The recipe's controls on a live (virtual) reader: skip-current leaves a reader that already runs the
// image alone and records it as already current; a verified tag is read back word by word and its UID
// recorded; max-failures locks a position after its failed runs in a row, until they are cleared.
#include "station/failure_log.h"
#include "station/recipe_check.h"
#include "station/station_engine.h"
#include "station/station_run.h"
#include "support/hex_text.h"
#include "support/station_fixture.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <vector>

namespace ostrel {
namespace {

// Fixture for one virtual reader on ttyRC0. SetUp writes a 64-record hex image fw.hex, StartReader
// starts the reader with the given options, and Run prepares a recipe and runs it on that port.
class RecipeControl : public test::StationFixture {
  protected:
    void SetUp() override { test::WriteFile(dir_.File("fw.hex"), test::HexImageText(64, 5, 7)); }
    void TearDown() override { reader_.reset(); }
    // Whatever options the caller passes, the name is set to ttyRC0, the only port Run uses, and
    // eraseTimeScale is set to 0.
    void StartReader(sim::VirtualReaderOptions options = {}) {
        options.name = "ttyRC0";
        options.eraseTimeScale = 0;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        ASSERT_TRUE(reader_->Start());
    }
    // Each call overwrites r.recipe, so two Runs with different texts never mix. A recipe that
    // fails to prepare is reported as a test failure and yields a default StationRecord. Each run
    // gets its own StopRequest and default RunSettings.
    StationRecord Run(const std::string& recipeText) {
        test::WriteFile(dir_.File("r.recipe"), recipeText);
        const auto recipe = PrepareRecipe(dir_.File("r.recipe"));
        EXPECT_TRUE(recipe) << recipe.error().text;
        if (!recipe) {
            return {};
        }
        StopRequest stop;
        return RunRecipe(*recipe, ReaderPort{"ttyRC0", "", ""}, RunSettings{}, {}, stop);
    }
    // The lines the reader received that read a word ("RD 9").
    std::vector<std::string> WordReads() const {
        std::vector<std::string> reads;
        for (const auto& line : reader_->ReceivedLines()) {
            // rfind with start 0 only matches at the front: "RD 9" is kept, while "VER" and any
            // line merely containing "RD " are dropped. The reader's order is kept.
            if (line.rfind("RD ", 0) == 0) {
                reads.push_back(line);
            }
        }
        return reads;
    }

    std::unique_ptr<sim::VirtualReader> reader_;
};

// statePath lets the reader keep its flashed image in rc.state, so the second Run finds it already
// current.
TEST_F(RecipeControl, SkipCurrentLeavesAReaderThatRunsTheImageAlone) {
    sim::VirtualReaderOptions options;
    options.statePath = dir_.File("rc.state");
    StartReader(options);
    const std::string recipe = "[flash]\nimage = fw.hex\nskip-current = yes\n";
    const StationRecord first = Run(recipe);
    ASSERT_TRUE(first.passed) << first.reason;
    ASSERT_EQ(first.steps.size(), 1u);
    EXPECT_TRUE(first.steps[0].note.empty());
    // Marks where the second run's traffic starts, so the loop below checks only what that run
    // sent.
    const size_t linesBefore = reader_->ReceivedLines().size();
    const StationRecord second = Run(recipe);
    ASSERT_TRUE(second.passed) << second.reason;
    ASSERT_EQ(second.steps.size(), 1u);
    EXPECT_EQ(second.steps[0].note, "already current");
    EXPECT_EQ(second.imageCrc, first.imageCrc);
    // Only VER went to the reader the second time: no FLASH.
    const auto lines = reader_->ReceivedLines();
    // Without this, an empty second exchange would pass the loop below with no check done.
    ASSERT_GT(lines.size(), linesBefore);
    for (size_t i = linesBefore; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], "VER") << i;
    }
}

// One read-back case: the recipe's tag type, the replies the reader gives instead of the tag's own
// words, and the expected outcome.
struct VerifyCase {
    const char* name;
    const char* type;
    std::map<std::string, std::string> answers; // the reader's words, as it gives them instead
    bool passes;
    std::vector<std::string> reads; // the words read back, in order
    const char* reason;             // the start of the reason when it fails
    const char* failedReply;
};

// Reuses RecipeControl's reader and Run, with one VerifyCase per instance.
class TagVerify : public RecipeControl, public testing::WithParamInterface<VerifyCase> {};

TEST_P(TagVerify, ReadsTheTagBackThroughTheReader) {
    const VerifyCase& c = GetParam();
    sim::VirtualReaderOptions options;
    options.answers = c.answers;
    StartReader(options);
    const StationRecord record =
        Run(std::string("[program-tag]\ndata = TAG-0001\ntype = ") + c.type + "\nverify = yes\n");
    EXPECT_EQ(WordReads(), c.reads);
    ASSERT_EQ(record.steps.size(), 1u);
    if (c.passes) {
        ASSERT_TRUE(record.passed) << record.reason;
        EXPECT_EQ(record.tagData, "TAG-0001");
        // The UID the reader's tag has, as RD of its UID word gives it.
        const std::string uid = "verified: UID ";
        // Only the prefix is fixed. The size check then demands exactly 8 characters of UID after
        // it: 14 for "verified: UID " plus 8 makes 22.
        ASSERT_EQ(record.steps[0].note.rfind(uid, 0), 0u) << record.steps[0].note;
        EXPECT_EQ(record.steps[0].note.size(), uid.size() + 8);
        return;
    }
    EXPECT_FALSE(record.passed);
    // Only the start of the reason is compared, so text the run appends after it does not break
    // the case.
    EXPECT_EQ(record.reason.rfind(c.reason, 0), 0u) << record.reason;
    EXPECT_EQ(record.failedReply, c.failedReply);
    // A failed read-back leaves tagData empty, even though the write itself reached the reader.
    EXPECT_TRUE(record.tagData.empty()); // not proven on the tag
    EXPECT_EQ(record.readerLeft, ReaderState::Application);
}

// For 4305 the data words 9 to 13 are read first, then word 1 for the UID; this order is what
// WordReads must match.
const std::vector<std::string> kEm4305Reads = {"RD 9", "RD 10", "RD 11", "RD 12", "RD 13", "RD 1"};

// A failing word ends the reads there. In AWordThatDiffersFailsThere the reads stop at RD 10, and
// in the refusal case at RD 12. The UID read comes last, so its failure still shows every data
// word read.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagVerify,
    testing::Values(VerifyCase{"Em4305WordsAndUidFromWord1", "4305", {}, true, kEm4305Reads, "", ""},
                    VerifyCase{"HitagSUidFromPage0",
                               "hitag-s",
                               {},
                               true,
                               {"RD 8", "RD 9", "RD 10", "RD 11", "RD 12", "RD 0"},
                               "",
                               ""},
                    VerifyCase{"AWordThatDiffersFailsThere",
                               "4305",
                               {{"RD 10", "30303032"}},
                               false,
                               {"RD 9", "RD 10"},
                               "program-tag: read back: word 10 holds 30303032, 30303031 was written",
                               "30303032"},
                    VerifyCase{"TheReadersRefusalIsTheFailedReply",
                               "4115",
                               {{"RD 12", "# read error"}},
                               false,
                               {"RD 10", "RD 11", "RD 12"},
                               "program-tag: read back: the reader could not read word 12",
                               "# read error"},
                    VerifyCase{"AUidThatCannotBeReadFails",
                               "4305",
                               {{"RD 1", "NO TAG"}},
                               false,
                               kEm4305Reads,
                               "program-tag: read back: the reader could not read word 1",
                               "NO TAG"}),
    [](const testing::TestParamInfo<VerifyCase>& row) { return std::string(row.param.name); });

TEST_F(RecipeControl, WithoutVerifyNothingIsReadBack) {
    StartReader();
    const StationRecord record = Run("[program-tag]\ndata = TAG-0001\ntype = 4305\n");
    ASSERT_TRUE(record.passed) << record.reason;
    EXPECT_TRUE(WordReads().empty());
    EXPECT_TRUE(record.steps[0].note.empty());
}

// Traced for A and #7: fail, then pass resets the count, then fail; B's line and socket #3 are
// skipped; then fail; the cut-short "fa" is ignored. That gives 2. Completing it with "il\n" and
// then appending clear gives 0.
TEST(FailureCount, PassAndClearEndAStreakAndEachStationCountsItsOwn) {
    const std::string log = "t\tA\t#7\tfail\n"
                            "t\tA\t#7\tpass\n"
                            "t\tA\t#7\tfail\n"
                            "t\tB\t#7\tfail\n" // another station's socket 7
                            "t\tA\t#3\tfail\n" // another socket
                            "t\tA\t#7\tfail\n"
                            "t\tA\t#7\tfa"; // a line cut short says nothing
    EXPECT_EQ(FailuresInARow(log, "A", "#7"), 2u);
    EXPECT_EQ(FailuresInARow(log, "B", "#7"), 1u);
    EXPECT_EQ(FailuresInARow(log + "il\nt\tA\t#7\tclear\n", "A", "#7"), 0u);
    // A position of 0 makes the key fall back to the port name.
    EXPECT_EQ(FailureKey("ttyUSB4", 7), "#7");
    EXPECT_EQ(FailureKey("ttyUSB4", 0), "ttyUSB4");
}

TEST_F(RecipeControl, APositionFailingMaxFailuresRunsInARowIsLockedUntilCleared) {
    sim::VirtualReaderOptions options;
    options.tagPresent = false; // every tag write fails
    StartReader(options);
    test::WriteFile(dir_.File("r.recipe"),
                    "[station]\nmax-failures = 2\n[program-tag]\ndata = A\ntype = 4305\n");
    const auto recipe = PrepareRecipe(dir_.File("r.recipe"));
    ASSERT_TRUE(recipe) << recipe.error().text;
    // The failure counts live only in this log, tagged with station "line3". Each runOnce builds a
    // new engine, so the lock can only come from here.
    const FailureLog failures(dir_.File("failures.log"), "line3");
    ASSERT_TRUE(failures.Check());
    StationOptions station;
    station.failures = &failures;
    station.maxFailures = recipe->maxFailures;
    // Position 7 in ReaderPort is what makes the key "#7" in the log.
    auto runOnce = [&] {
        StationEngine engine(*recipe, station);
        engine.Add(ReaderPort{"ttyRC0", "", "", 7});
        engine.Wait();
        return std::make_pair(engine.Records().at(0), engine.Snapshot().at(0));
    };
    EXPECT_FALSE(runOnce().first.passed);
    EXPECT_FALSE(runOnce().first.passed);
    EXPECT_EQ(failures.Count("#7").value(), 2u);

    const size_t linesBefore = reader_->ReceivedLines().size();
    // The third run finds 2 fails in a row, which reaches max-failures = 2, so it is refused
    // before the reader is opened.
    const auto [locked, view] = runOnce();
    EXPECT_FALSE(locked.passed);
    EXPECT_EQ(locked.reason, "locked: 2 failed runs in a row at #7 (max-failures = 2)");
    EXPECT_EQ(locked.readerLeft, ReaderState::Untouched);
    EXPECT_TRUE(locked.steps.empty());
    EXPECT_EQ(locked.position, 7u);
    EXPECT_TRUE(view.locked);
    // Comparing line counts proves that not even VER reached the reader.
    EXPECT_EQ(reader_->ReceivedLines().size(), linesBefore); // nothing was sent to it
    EXPECT_EQ(failures.Count("#7").value(), 2u);             // a locked run counts nothing

    // Clear returns how many failures it ended: the 2 counted above.
    EXPECT_EQ(failures.Clear("#7").value(), 2u);
    // With the tag back, the next run can pass. Its pass keeps the count at 0 and leaves the view
    // unlocked.
    reader_->SetTagPresent(true);
    const auto [passed, passedView] = runOnce();
    EXPECT_TRUE(passed.passed) << passed.reason;
    EXPECT_FALSE(passedView.locked);
    EXPECT_EQ(failures.Count("#7").value(), 0u);
}

} // namespace
} // namespace ostrel
