// A Windows program without a version resource: this test program is linked without one.
#include "platform/version_resource.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(VersionResource, AProgramWithoutOneHasNone) {
    auto resource = VersionResource::OfThisProgram();
    ASSERT_FALSE(resource.ok());
    EXPECT_EQ(resource.error().code, ENOENT) << resource.error().text;
    EXPECT_EQ(VersionResource().Value("ProductName"), "");
}

} // namespace
} // namespace ostrel
