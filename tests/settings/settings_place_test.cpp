#include "settings/settings_file.h"
#include "settings/settings_place.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// A start folder and a per-user folder (not made yet) on the real file system.
class SettingsPlaceTest : public ::testing::Test {
  protected:
    test::TempDir root;
    const std::string start = root.File("start");
    const std::string user = root.File("user") + "/Ostrel Terminal";
};

// Where the system names no per-user folder (Linux), the file is in the start folder, whatever it is.
TEST_F(SettingsPlaceTest, WithoutAUserFolderTheStartFolderHoldsTheFile) {
    EXPECT_EQ(SettingsFileFor(start, std::nullopt), SettingsFilePath(start));
    EXPECT_FALSE(std::filesystem::exists(start));
}

// A start folder the user may write (a folder of their own, a portable copy) keeps the file, as it
// always has; the per-user folder is not made.
TEST_F(SettingsPlaceTest, AWritableStartFolderKeepsTheFile) {
    std::filesystem::create_directories(start);
    EXPECT_EQ(SettingsFileFor(start, user), SettingsFilePath(start));
    EXPECT_FALSE(std::filesystem::exists(root.File("user")));
}

// A start folder that cannot take the file (here: gone) sends it to the per-user folder, made on the
// way, so that the save at close can write it.
TEST_F(SettingsPlaceTest, AStartFolderThatCannotTakeTheFileSendsItToTheUserFolder) {
    EXPECT_EQ(SettingsFileFor(start, user), SettingsFilePath(user));
    EXPECT_TRUE(std::filesystem::is_directory(user));
    EXPECT_FALSE(std::filesystem::exists(SettingsFilePath(user))); // nothing to carry over
}

} // namespace
} // namespace ostrel
