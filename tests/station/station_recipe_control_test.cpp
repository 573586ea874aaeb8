// The recipe's controls on a live (virtual) reader: skip-current leaves a reader that already runs the
// image alone and records it as already current.
#include "station/recipe_check.h"
#include "station/station_run.h"
#include "support/hex_text.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

namespace ostrel {
namespace {

class RecipeControl : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            oldRuntime_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        test::WriteFile(dir_.File("fw.hex"), test::HexImageText(64, 5, 7));
    }
    void TearDown() override {
        reader_.reset();
        if (oldRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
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

    test::TempDir dir_;
    test::TempDir runtime_;
    std::optional<std::string> oldRuntime_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_F(RecipeControl, SkipCurrentLeavesAReaderThatRunsTheImageAlone) {
    sim::VirtualReaderOptions options;
    options.name = "ttyRC0";
    options.eraseTimeScale = 0;
    options.statePath = dir_.File("rc.state");
    reader_ = std::make_unique<sim::VirtualReader>(options);
    ASSERT_TRUE(reader_->Start());
    const std::string recipe = "[flash]\nimage = fw.hex\nskip-current = yes\n";
    const StationRecord first = Run(recipe);
    ASSERT_TRUE(first.passed) << first.reason;
    ASSERT_EQ(first.steps.size(), 1u);
    EXPECT_TRUE(first.steps[0].note.empty());
    const size_t linesBefore = reader_->ReceivedLines().size();
    const StationRecord second = Run(recipe);
    ASSERT_TRUE(second.passed) << second.reason;
    ASSERT_EQ(second.steps.size(), 1u);
    EXPECT_EQ(second.steps[0].note, "already current");
    EXPECT_EQ(second.imageCrc, first.imageCrc);
    // Only VER went to the reader the second time: no FLASH.
    const auto lines = reader_->ReceivedLines();
    ASSERT_GT(lines.size(), linesBefore);
    for (size_t i = linesBefore; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], "VER") << i;
    }
}

} // namespace
} // namespace ostrel
