// The Windows window's pure parts: its command line and the file dialog filters it builds from the
// dialogs' Qt-style filter texts.
#include "win32gui/command_line.h"
#include "win32gui/win32_dialog_host.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string port;
    bool help;
    bool version;
    bool error;
};

class TerminalOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(TerminalOptionsTest, ParsesAsTheLinuxWindowTakesThem) {
    const OptionsCase& c = GetParam();
    const TerminalOptions options = ParseTerminalOptions(c.arguments);
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.error.has_value(), c.error) << options.error.value_or("");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalOptionsTest,
    ::testing::Values(
        OptionsCase{"none", {}, "", false, false, false},
        OptionsCase{"port", {"--port", "COM3"}, "COM3", false, false, false},
        OptionsCase{"short_port", {"-p", "COM12"}, "COM12", false, false, false},
        OptionsCase{
            "port_equals", {"--port=rfc2217://host:4000"}, "rfc2217://host:4000", false, false, false},
        OptionsCase{"port_without_name", {"--port"}, "", false, false, true},
        OptionsCase{"port_with_empty_name", {"--port", ""}, "", false, false, true},
        OptionsCase{"help", {"--help"}, "", true, false, false},
        OptionsCase{"windows_help", {"/?"}, "", true, false, false},
        OptionsCase{"version", {"-v"}, "", false, true, false},
        OptionsCase{"unknown", {"--baud", "9600"}, "", false, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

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
