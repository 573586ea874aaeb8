// `ostrel station` on a reader that answers every line and frame 400 ms late: its flash step completes,
// whether the reader runs its application or waits in its bootloader after a broken update (then the
// rerun names the processor its bootloader identifies, never "set target").
#include "support/hex_text.h"
#include "support/run_command.h"
#include "support/station_fixture.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {
namespace {

// The JSON string value of key in a one-line record ("" when missing or not a string).
std::string Field(const std::string& record, const std::string& key) {
    const std::string mark = "\"" + key + "\":\"";
    const size_t at = record.find(mark);
    if (at == std::string::npos) {
        return {};
    }
    std::string value;
    for (size_t i = at + mark.size(); i < record.size() && record[i] != '"'; ++i) {
        value += record[i] == '\\' && i + 1 < record.size() ? record[++i] : record[i];
    }
    return value;
}

struct SlowCase {
    const char* name;
    bool inBootloader; // the reader waits in its bootloader when the run begins
};

class StationSlowReader : public test::StationFixture, public testing::WithParamInterface<SlowCase> {
  protected:
    void SetUp() override {
        if (!OstrelBuilt()) {
            GTEST_SKIP() << "ostrel is not built";
        }
        // A short image: each of its frames costs the reader's 400 ms.
        test::WriteFile(dir_.File("fw.hex"), test::HexImageText(6, 5, 7));
        test::WriteFile(dir_.File("line.recipe"), "[identify]\n"
                                                  "[flash]\nimage = fw.hex\ntarget = from-ver\n"
                                                  "[check-version]\nimage-crc = flash\n");
    }
};

TEST_P(StationSlowReader, FlashStepCompletes) {
    sim::VirtualReaderOptions options;
    options.name = "ttySL1";
    options.cpu = sim::Cpu::Stm32L452; // the default target would be refused: the reader must name it
    options.replyDelayMs = 400;
    options.eraseTimeScale = 0;
    options.startInBootloader = GetParam().inBootloader;
    options.statePath = dir_.File("reader.state");
    sim::VirtualReader& reader = StartReader(options);
    ASSERT_FALSE(HasFailure());

    const std::string results = dir_.File("results.jsonl");
    const auto run = test::RunCommand(
        Ostrel("station " + dir_.File("line.recipe") + " --ports ttySL1 --results " + results));
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string record = test::ReadFile(results);
    EXPECT_EQ(Field(record, "result"), "PASS") << record;
    EXPECT_EQ(Field(record, "reader_left"), "application") << record;
    EXPECT_EQ(Field(record, "ver_after"), reader.VersionLine()) << record;
    EXPECT_EQ(record.find("set target"), std::string::npos) << record;
    EXPECT_EQ(reader.Mode(), sim::ReaderMode::kApplication);
}

INSTANTIATE_TEST_SUITE_P(Station, StationSlowReader,
                         testing::Values(SlowCase{"InItsApplication", false},
                                         SlowCase{"LeftInItsBootloader", true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
