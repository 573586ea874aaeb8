#include "base/result.h"

#include <gtest/gtest.h>
#include <memory>

namespace ostrel {
namespace {

Result<std::unique_ptr<int>> MakeValue(bool fail) {
    if (fail) {
        return Error{5, "Input/output error"};
    }
    return std::make_unique<int>(7);
}

TEST(Result, HoldsAValueOrAnError) {
    auto good = MakeValue(false);
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(**good, 7);
    std::unique_ptr<int> taken = std::move(good.value()); // move-only values can be taken out

    auto bad = MakeValue(true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 5);
    EXPECT_EQ(bad.error().text, "Input/output error");
}

TEST(Status, DefaultIsSuccessAndAnErrorIsFailure) {
    EXPECT_TRUE(Status{}.ok());
    const Status failed = Error{0, "Not a regular file"};
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, 0);
    EXPECT_EQ(failed.error().text, "Not a regular file");
}

} // namespace
} // namespace ostrel
