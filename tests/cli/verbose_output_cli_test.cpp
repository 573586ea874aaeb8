// What `ostrel flash -v` writes on stderr from several threads at once (the progress lines from the main
// thread, the frame trace from the bootloader link's threads, the traffic from the receive thread)
// comes out in whole lines, never one line broken into by another; and plain progress lines carry no
// control codes where the terminal takes none.
#include "support/hex_text.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace ostrel {
namespace {

TEST(VerboseOutput, FlashTraceAndProgressAreWholeLines) {
    if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
        GTEST_SKIP() << "ostrel is not built";
    }
    sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.eraseTimeScale = 0;
    sim::VirtualReader reader(options);
    std::string error;
    if (!reader.Start(&error)) {
        GTEST_SKIP() << "no virtual reader on a pseudo-terminal: " << error;
    }
    test::TempDir dir;
    test::WriteFile(dir.File("a.hex"), test::HexImageText(400, 5, 1));
    const auto r =
        // In a subshell: RunCommand sends its own stderr into stdout.
        test::RunCommand("(XDG_CONFIG_HOME=" + dir.Path() + " " + OSTREL_BIN_DIR + "/ostrel --port " +
                         reader.PtsPath() + " -v flash " + dir.File("a.hex") + " 2>" + dir.File("err.txt") +
                         ")");
    ASSERT_EQ(r.status, 0) << test::ReadFile(dir.File("err.txt"));
    // Every form a line may take; a line broken into by another matches none.
    const std::regex whole("(TX|RX) [0-9A-F]+|(>>|<<|--) .*|\\d\\d:\\d\\d  \\d+ %  [A-Za-z .]+|using .*|"
                           "Handing the reader on .* over to its bootloader\\.\\.\\.");
    std::istringstream lines(test::ReadFile(dir.File("err.txt")));
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(std::regex_match(line, whole)) << "line " << count + 1 << ": " << line;
        EXPECT_EQ(line.find('\033'), std::string::npos) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
    EXPECT_GT(count, 400u);
}

} // namespace
} // namespace ostrel
