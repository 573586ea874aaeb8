#include "platform/port_enum.h"
#include "serial/port_list.h"
#include "support/pty_peer.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Virtual ports registered in a private runtime directory show up in the list.
class PortEnumerationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        if (!peerA.Ok() || !peerB.Ok()) {
            GTEST_SKIP() << "no pseudo-terminal available";
        }
        ASSERT_TRUE(RegisterVirtualPort("ttyVA", peerA.SlavePath()));
        ASSERT_TRUE(RegisterVirtualPort("ttyVB", peerB.SlavePath()));
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    test::TempDir runtime;
    test::PtyPeer peerA, peerB;
    ListControl ports;
};

TEST_F(PortEnumerationTest, ListHoldsRegisteredVirtualPorts) {
    FillComPortList(ports);
    EXPECT_GE(ports.FindStringExact("ttyVA"), 0);
    EXPECT_GE(ports.FindStringExact("ttyVB"), 0);
    EXPECT_EQ(ports.GetCurSel(), -1);
}

} // namespace
} // namespace ostrel
