// The hand-over's judgement of the lines that come back before "FLASH": a tag read is never an answer,
// the command itself coming back is a line that echoes, and the reader's error mark is a refusal.
#include "update/application_reply.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct JudgeCase {
    const char* name;
    const char* command;
    const char* reply;
    CommandReply judged;
};

class JudgeReplyTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeReplyTest, TellsAnswerEchoAndRefusalApart) {
    const JudgeCase& c = GetParam();
    EXPECT_EQ(JudgeReply(c.command, c.reply), c.judged);
}

INSTANTIATE_TEST_SUITE_P(
    Handover, JudgeReplyTest,
    testing::Values(
        JudgeCase{"VersionIsAnAnswer", "VER\r", "OSTREL 2.1 STM32F401", CommandReply::Answer},
        JudgeCase{"VerComingBackIsAnEcho", "VER\r", "VER", CommandReply::Echo},
        JudgeCase{"EchoInAnotherCaseWithBlanks", "VER\r", " ver ", CommandReply::Echo},
        JudgeCase{"FlashComingBackIsAnEcho", "FLASH 1\r", "FLASH 1", CommandReply::Echo},
        JudgeCase{"ErrorMarkIsARefusal", "VER\r", "#ERR", CommandReply::Refused},
        JudgeCase{"UnknownCommandIsARefusal", "FLASH\r", "# unknown command", CommandReply::Refused},
        JudgeCase{"FlashAnswerIsAnAnswer", "FLASH\r", "ENTERING BOOTLOADER", CommandReply::Answer}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(ProbeAnswerTest, AnyLineButATagReadAnswersAProbe) {
    EXPECT_TRUE(IsProbeAnswer("OK"));
    EXPECT_TRUE(IsProbeAnswer(""));
    EXPECT_FALSE(IsProbeAnswer("E2003412DC03011B"));
}

} // namespace
} // namespace ostrel
