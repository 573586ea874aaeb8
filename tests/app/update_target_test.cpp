// The processor the update dialog takes when the reader is another one than chosen: from VER's answer
// (mapped through the processor table) or the bootloader's identification, and the words it shows.
#include "app/update_target.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct VerAnswerCase {
    const char* name;
    TargetProcessor chosen;
    const char* answer;
    std::optional<TargetProcessor> taken;
};

class TargetFromVerAnswer : public testing::TestWithParam<VerAnswerCase> {};

TEST_P(TargetFromVerAnswer, TakesTheProcessorTheAnswerNames) {
    UpdateEnd end;
    end.outcome = UpdateOutcome::WrongTargetFromVersion;
    end.target = GetParam().chosen;
    end.rerunTarget = GetParam().chosen;
    end.versionReply = GetParam().answer;
    EXPECT_EQ(TargetTheReaderNames(end), GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TargetFromVerAnswer,
    testing::Values(
        VerAnswerCase{"L452ByPartName", TargetProcessor::Stm32F401,
                      "OSTREL LF READER FW 3.12 STM32L452 IMAGE 12F40134", TargetProcessor::Stm32L452},
        VerAnswerCase{"F401ByFullPartNumber", TargetProcessor::Stm32L452, "FW 3.12 STM32F401RET6",
                      TargetProcessor::Stm32F401},
        VerAnswerCase{"L401BoardTakesF401", TargetProcessor::Stm32L452, "Ostrel l401 v2",
                      TargetProcessor::Stm32F401},
        VerAnswerCase{"ShortMarkAlone", TargetProcessor::Stm32F401, "READER L452",
                      TargetProcessor::Stm32L452},
        VerAnswerCase{"HexNumberNamesNothing", TargetProcessor::Stm32F401, "FW 3.12 IMAGE 12F40134",
                      std::nullopt},
        VerAnswerCase{"BothNamedIsNoAnswer", TargetProcessor::Stm32F401, "STM32F401 STM32L452", std::nullopt},
        VerAnswerCase{"TheChosenOneIsNoChange", TargetProcessor::Stm32L452, "STM32L452", std::nullopt},
        VerAnswerCase{"NoAnswer", TargetProcessor::Stm32F401, "", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TargetTheReaderNames, BootloaderIdentificationCountsAndOtherEndsNameNothing) {
    UpdateEnd end;
    end.outcome = UpdateOutcome::WrongTarget;
    end.target = TargetProcessor::Stm32F401;
    end.rerunTarget = TargetProcessor::Stm32L452;
    EXPECT_EQ(TargetTheReaderNames(end), TargetProcessor::Stm32L452);
    // A bootloader that named no processor leaves the rerun at the chosen one: nothing to take.
    end.rerunTarget = TargetProcessor::Stm32F401;
    EXPECT_EQ(TargetTheReaderNames(end), std::nullopt);
    // Only a refusal for the wrong processor takes one, whatever VER said.
    end.outcome = UpdateOutcome::Failed;
    end.rerunTarget = TargetProcessor::Stm32L452;
    end.versionReply = "STM32L452";
    EXPECT_EQ(TargetTheReaderNames(end), std::nullopt);
}

TEST(WrongTargetGuidance, NamesBothProcessorsAndWhatToDo) {
    const std::string text = WrongTargetGuidance(TargetProcessor::Stm32F401, TargetProcessor::Stm32L452);
    EXPECT_EQ(text.rfind("Wrong target selected !\n", 0), 0u) << text;
    EXPECT_NE(text.find("STM32F401 was selected, but the reader is an STM32L452"), std::string::npos) << text;
    EXPECT_NE(text.find("file built for the STM32L452"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Update Reader\""), std::string::npos) << text;
}

} // namespace
} // namespace ostrel
