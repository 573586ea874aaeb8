// Every example command in docs/cli.md (a line "$ ostrel ..." inside a fenced block), run as a reader of
// the guide would type it, in a scratch folder beside a virtual reader registered as ttyVR0, with the
// files the examples name. Each must exit 0, unless it is listed below as an example that shows a failure
// on purpose. The production script block (no "$ " lines) is a template with a site's own port and
// serial number, and is not run.
#include "support/hex_text.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

namespace ostrel {
namespace {

const std::string kGuide = std::string(OSTREL_TEST_DATA_DIR) + "/../../docs/cli.md";
const std::string kRecipe = std::string(OSTREL_TEST_DATA_DIR) + "/../../packaging/examples/line3.recipe";

// Examples that show a failure on purpose, by their command line (after "$ "), with the exit status
// they end with here.
const std::map<std::string, int> kFailingExamples = {
    // A reader on a USB adapter, which this machine does not have.
    {"ostrel --port ttyUSB0 flash reader_v2.hex", 1},
    {"ostrel station line3.recipe --ports ttyUSB0,ttyUSB1 --results line3.jsonl", 1},
    {"ostrel --port ttyGONE setup --defaults --json 2>/dev/null", 1},
    // The refusals the guide explains.
    {"ostrel --port ttyVR0 flash --json --target STM32L452 reader_v2.hex 2>/dev/null", 1},
    {"ostrel hex-info lower.hex", 1},
    {"ostrel hex-info --json overlap.hex", 1},
};

struct Example {
    int line = 0;        // in docs/cli.md
    std::string command; // after "$ "
};

// The "$ " lines of the guide's fenced blocks (a line ending in a backslash goes on on the next).
std::vector<Example> ReadGuideExamples() {
    std::vector<Example> examples;
    std::ifstream guide(kGuide);
    bool fenced = false;
    int number = 0;
    for (std::string line; std::getline(guide, line);) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (!fenced || line.rfind("$ ", 0) != 0) {
            continue;
        }
        Example example{number, line.substr(2)};
        while (!example.command.empty() && example.command.back() == '\\' && std::getline(guide, line)) {
            ++number;
            example.command.back() = ' ';
            example.command += line;
        }
        examples.push_back(example);
    }
    return examples;
}

// The scratch folder, its files and the virtual reader, shared by every example in the order the guide
// gives them (as a reader working through it would).
class GuideExamples : public testing::TestWithParam<Example> {
  protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<test::TempDir>();
        // An application image (small: the examples' output shows a 64 KiB one), one with lower-case
        // digits and one that writes a block twice.
        const std::string image = test::HexImageText(64, 0x21, 3);
        test::WriteFile(dir_->File("reader_v2.hex"), image);
        std::string lower = image;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        test::WriteFile(dir_->File("lower.hex"), lower);
        test::WriteFile(
            dir_->File("overlap.hex"),
            test::HexImageText(8, 0x33, 5, test::HexRecord(0, 0x0000, std::vector<uint8_t>(16, 0x5A))));
        // The example recipe with the files it names.
        test::WriteFile(dir_->File("line3.recipe"), test::ReadFile(kRecipe));
        std::filesystem::create_directories(dir_->File("fw"));
        std::filesystem::create_directories(dir_->File("exports"));
        test::WriteFile(dir_->File("fw") + "/reader_3.14.hex", image);
        test::WriteFile(dir_->File("customer-a.ini"), "[settings]\r\n");
        // The settings file `setup` reads by default: the window's settings as a first start saves them.
        test::WriteFile(dir_->File("Ostrel Terminal.ini"), "[settings]\r\n");

        for (const char* key : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(key);
            saved_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(key, dir_->Path().c_str(), 1);
        }
        sim::VirtualReaderOptions options;
        options.name = "ttyVR0";
        options.eraseTimeScale = 0;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        if (!reader_->Start(&startError_)) {
            reader_.reset();
        }
    }
    static void TearDownTestSuite() {
        reader_.reset();
        for (const auto& [key, value] : saved_) {
            if (value) {
                ::setenv(key.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(key.c_str());
            }
        }
        saved_.clear();
        dir_.reset();
    }

    static inline std::unique_ptr<test::TempDir> dir_;
    static inline std::unique_ptr<sim::VirtualReader> reader_;
    static inline std::string startError_;
    static inline std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_P(GuideExamples, EndsAsTheGuideSays) {
    if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
        GTEST_SKIP() << "ostrel is not built";
    }
    if (reader_ == nullptr) {
        GTEST_SKIP() << "no virtual reader: " << startError_;
    }
    const Example& example = GetParam();
    ASSERT_EQ(example.command.rfind("ostrel ", 0), 0u)
        << "docs/cli.md:" << example.line
        << ": an example that does not start with ostrel: " << example.command;
    // The program the guide names is the one just built; "ostrel" elsewhere on the line is text.
    const std::string line = "'" + std::string(OSTREL_BIN_DIR) + "/ostrel'" + example.command.substr(6);
    const auto run = test::RunCommand("cd '" + dir_->Path() + "' && " + line + " 2>&1");
    const auto failing = kFailingExamples.find(example.command);
    const int expected = failing == kFailingExamples.end() ? 0 : failing->second;
    EXPECT_EQ(run.status, expected) << "docs/cli.md:" << example.line << ": " << example.command << "\n"
                                    << run.out;
}

// A test name from the example's line and its first words.
std::string ExampleName(const testing::TestParamInfo<Example>& row) {
    std::string name = "Line" + std::to_string(row.param.line) + "_";
    for (const char c : row.param.command.substr(7, 32)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(CliGuide, GuideExamples, testing::ValuesIn(ReadGuideExamples()), ExampleName);

TEST(GuideExamplesFound, TheGuideHasExamples) {
    // A guide that moved or lost its fences must not pass for one without examples.
    EXPECT_GE(ReadGuideExamples().size(), 10u) << kGuide;
}

} // namespace
} // namespace ostrel
