// The command history in the profile: kept as typed (blanks, quotes), in a section of its own that a
// save replaces whole, and never written over a profile that cannot be read.
#include "platform/ini_file.h"
#include "settings/com_profile.h"
#include "settings/history_profile.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

class HistoryProfileTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    AppProfile profile{dir.File("Helvor/ostrel-terminal.conf")};
};

TEST_F(HistoryProfileTest, CommandsComeBackAsTyped) {
    const std::vector<std::string> commands{"VER", " RD 4 ", "\"quoted\"", "'single'", "a=b;c"};
    ASSERT_TRUE(WriteCommandHistory(profile, commands));
    EXPECT_EQ(ReadCommandHistory(profile, 100), commands);
    EXPECT_EQ(ReadCommandHistory(profile, 2), (std::vector<std::string>{"VER", " RD 4 "}));
}

TEST_F(HistoryProfileTest, ASaveReplacesTheSectionAndKeepsTheRest) {
    ASSERT_TRUE(WriteComSettings(profile, "ttyUSB0", ComSettings{}));
    ASSERT_TRUE(WriteCommandHistory(profile, {"A", "B", "C"}));
    ASSERT_TRUE(WriteCommandHistory(profile, {"D", std::string("two\nlines"), std::string(2000, 'X')}));
    EXPECT_EQ(ReadCommandHistory(profile, 100), std::vector<std::string>{"D"})
        << "nothing stale, nothing unstorable";
    EXPECT_EQ(ReadComPortName(profile), "ttyUSB0");
}

TEST_F(HistoryProfileTest, AnUnreadableProfileIsNeitherReadNorWritten) {
    std::filesystem::create_directories(profile.Path()); // a directory where the file belongs
    EXPECT_TRUE(ReadCommandHistory(profile, 100).empty());
    EXPECT_FALSE(WriteCommandHistory(profile, {"VER"}));
    EXPECT_TRUE(std::filesystem::is_directory(profile.Path()));
}

} // namespace
} // namespace ostrel
