// Tag data templates: each reader's data from its serial number and the run's counter, and the
// mistakes a recipe check must refuse before any reader is touched.
#include "station/tag_template.h"

#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

// One expansion case: the template text, the reader's serial and the run's counter, with data as
// the exact expected result.
struct ExpandCase {
    const char* name;
    const char* text;
    const char* serial;
    uint64_t counter;
    const char* data;
};

class TagTemplateExpansion : public testing::TestWithParam<ExpandCase> {};

// The template must pass the recipe check, which returns an empty problem, before its expansion is
// compared.
TEST_P(TagTemplateExpansion, FillsTheFields) {
    const ExpandCase& c = GetParam();
    ASSERT_EQ(TagTemplateProblem(c.text), "");
    EXPECT_EQ(ExpandTagTemplate(c.text, c.serial, c.counter), c.data);
}

// {counter:05} pads 42 to 00042, but 1234 under :02 stays whole. {{ and }} give literal braces,
// and the serial's CR, LF and blanks each become '_'.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagTemplateExpansion,
    testing::Values(ExpandCase{"Serial", "L3-{serial}", "A1B2", 7, "L3-A1B2"},
                    ExpandCase{"PaddedCounter", "LOT7-{counter:05}", "", 42, "LOT7-00042"},
                    ExpandCase{"CounterWiderThanItsPadding", "{counter:02}", "", 1234, "1234"},
                    ExpandCase{"PlainCounter", "N{counter}", "", 9, "N9"},
                    ExpandCase{"Braces", "{{x}}{serial}", "S", 0, "{x}S"},
                    // A device's serial number never brings a line end or a blank to the command line.
                    ExpandCase{"SerialWithControlCharacters", "{serial}", "A\r\nWD 1 X", 0, "A__WD_1_X"}),
    [](const testing::TestParamInfo<ExpandCase>& row) { return std::string(row.param.name); });

// The says field is text that the problem message must contain, not the whole message.
struct ProblemCase {
    const char* name;
    const char* text;
    const char* says;
};

class TagTemplateRefusal : public testing::TestWithParam<ProblemCase> {};

TEST_P(TagTemplateRefusal, SaysWhatIsWrong) {
    EXPECT_NE(TagTemplateProblem(GetParam().text).find(GetParam().says), std::string::npos)
        << TagTemplateProblem(GetParam().text);
}

// Among these cases, 05 and 02 are accepted as padding, while 010 and a bare 0 are refused as
// unknown fields.
INSTANTIATE_TEST_SUITE_P(Cases, TagTemplateRefusal,
                         testing::Values(ProblemCase{"UnknownField", "{lot}", "unknown field {lot}"},
                                         ProblemCase{"Unclosed", "A{serial", "without its '}'"},
                                         ProblemCase{"LoneClose", "A}", "without its '{'"},
                                         ProblemCase{"TooWide", "{counter:010}", "unknown field"},
                                         ProblemCase{"NoPaddingDigit", "{counter:0}", "unknown field"}),
                         [](const testing::TestParamInfo<ProblemCase>& row) {
                             return std::string(row.param.name);
                         });

// A template that only has {serial} does not need the counter, and text without braces is not
// treated as a template.
TEST(TagTemplate, OnlyACounterFieldAsksForTheCounter) {
    EXPECT_TRUE(UsesCounter("L{counter:03}"));
    EXPECT_FALSE(UsesCounter("L{serial}"));
    EXPECT_FALSE(IsTagTemplate("PLAIN-DATA"));
}

} // namespace
} // namespace ostrel
