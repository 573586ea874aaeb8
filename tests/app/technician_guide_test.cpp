// Where both windows look for the technician's guide: beside the program, with the folder's own
// separator, so that the path a missing-guide box names is one the user can paste.
#include "app/technician_guide.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct GuideCase {
    const char* name;
    const char* programFolder;
    const char* guide;
};

class TechnicianGuideTest : public ::testing::TestWithParam<GuideCase> {};

TEST_P(TechnicianGuideTest, IsBesideTheProgram) {
    EXPECT_EQ(TechnicianGuidePath(GetParam().programFolder), GetParam().guide);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, TechnicianGuideTest,
    ::testing::Values(GuideCase{"WindowsProgramFiles", "C:\\Program Files\\Ostrel Terminal",
                                "C:\\Program Files\\Ostrel Terminal\\doc\\guide\\index.html"},
                      GuideCase{"WindowsDriveRoot", "D:\\", "D:\\doc\\guide\\index.html"},
                      GuideCase{"UnixFolder", "/opt/ostrel/bin", "/opt/ostrel/bin/doc/guide/index.html"},
                      GuideCase{"UnixFolderWithSlash", "/opt/ostrel/bin/",
                                "/opt/ostrel/bin/doc/guide/index.html"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TechnicianGuideMissingTest, NamesThePathOrSaysItIsUnknown) {
    EXPECT_EQ(TechnicianGuideMissing("C:\\x\\doc\\guide\\index.html"),
              "The technician's guide was not found: C:\\x\\doc\\guide\\index.html");
    EXPECT_NE(TechnicianGuideMissing("").find("unknown"), std::string::npos);
}

} // namespace
} // namespace ostrel
