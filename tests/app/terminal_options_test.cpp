// The desktop program's command line, as both windows take it.
#include "app/terminal_options.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// One command line and what parsing must yield from it; error only says whether an error message
// is expected, not its wording.
struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string port;
    std::optional<std::string> send;
    std::optional<std::string> log;
    std::optional<std::string> screenshot;
    bool help;
    bool version;
    bool error;
};

class TerminalOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

// Every field is compared, and on a wrong error flag the parser's message, if any, is printed with
// the failure.
TEST_P(TerminalOptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    const TerminalOptions options = ParseTerminalOptions(c.arguments);
    EXPECT_EQ(options.port, c.port);
    EXPECT_EQ(options.send, c.send);
    EXPECT_EQ(options.log, c.log);
    EXPECT_EQ(options.screenshot, c.screenshot);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.error.has_value(), c.error) << options.error.value_or("");
}

using S = std::optional<std::string>;
// Cases: the port comes from --port, -p or --port=value; a missing or empty value is an error, as
// is "--log=" with nothing after it; --send takes the next argument whole, even "--help"; "/?"
// also asks for help; help next to an unknown option sets both help and error; "--baud" is
// unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalOptionsTest,
    ::testing::Values(
        OptionsCase{"none", {}, "", {}, {}, {}, false, false, false},
        OptionsCase{"port", {"--port", "COM3"}, "COM3", {}, {}, {}, false, false, false},
        OptionsCase{"short_port", {"-p", "COM12"}, "COM12", {}, {}, {}, false, false, false},
        OptionsCase{"port_equals",
                    {"--port=rfc2217://host:4000"},
                    "rfc2217://host:4000",
                    {},
                    {},
                    {},
                    false,
                    false,
                    false},
        OptionsCase{"port_without_name", {"--port"}, "", {}, {}, {}, false, false, true},
        OptionsCase{"port_with_empty_name", {"--port", ""}, "", {}, {}, {}, false, false, true},
        OptionsCase{"equals_without_value", {"--log="}, "", {}, {}, {}, false, false, true},
        OptionsCase{"send_log_screenshot",
                    {"--send", "VER", "--log=t.log", "--screenshot", "w.png"},
                    "",
                    S("VER"),
                    S("t.log"),
                    S("w.png"),
                    false,
                    false,
                    false},
        // The value of --send is the user's text, even when it looks like an option.
        OptionsCase{
            "send_takes_its_value_whole", {"--send", "--help"}, "", S("--help"), {}, {}, false, false, false},
        OptionsCase{"help", {"--help"}, "", {}, {}, {}, true, false, false},
        OptionsCase{"windows_help", {"/?"}, "", {}, {}, {}, true, false, false},
        OptionsCase{"help_beside_an_unknown", {"--baud", "-h"}, "", {}, {}, {}, true, false, true},
        OptionsCase{"version", {"-v"}, "", {}, {}, {}, false, true, false},
        OptionsCase{"unknown", {"--baud", "9600"}, "", {}, {}, {}, false, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

// For each row of kTerminalOptions the usage text must hold "--" plus the long name, a blank and
// the value name, so a row added to the table without matching usage text fails here.
TEST(TerminalUsage, NamesEveryOptionOfTheTable) {
    const std::string usage = TerminalUsage();
    for (const TerminalOptionRow& row : kTerminalOptions) {
        EXPECT_NE(usage.find(std::string("--") + row.longName + " " + row.valueName), std::string::npos)
            << row.longName;
    }
    // --help and --version are looked for by name alone, with no value after them.
    EXPECT_NE(usage.find("--help"), std::string::npos);
    EXPECT_NE(usage.find("--version"), std::string::npos);
}

} // namespace
} // namespace ostrel
