// The Windows window's pure parts: the file dialog filters it builds from the dialogs' Qt-style filter
// texts.
#include "win32gui/win32_dialog_host.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(FileDialogFilter, TurnsQtFiltersIntoPairsEachEndedByANul) {
    using namespace std::string_literals;
    EXPECT_EQ(FileDialogFilter("Update Hex Files (*.hex);;All Files (*.*)"),
              L"Update Hex Files (*.hex)\0*.hex\0All Files (*.*)\0*.*\0"s);
    EXPECT_EQ(FileDialogFilter("Log files (*.log);;All Files (*)"),
              L"Log files (*.log)\0*.log\0All Files (*)\0*.*\0"s);
    EXPECT_EQ(FileDialogFilter("Pictures (*.png *.bmp)"), L"Pictures (*.png *.bmp)\0*.png;*.bmp\0"s);
    EXPECT_EQ(FileDialogFilter(""), L""s);
}

TEST(FileDialogFilter, TheDefaultExtensionIsTheFirstPatterns) {
    EXPECT_EQ(FilterExtension("*.xml (*.xml)"), L"xml");
    EXPECT_EQ(FilterExtension("Text files (*.txt);;All Files (*)"), L"txt");
    EXPECT_EQ(FilterExtension("All Files (*)"), L"");
    EXPECT_EQ(FilterExtension("All Files (*.*)"), L"");
}

} // namespace
} // namespace ostrel
