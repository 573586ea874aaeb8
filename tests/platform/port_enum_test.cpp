/*
 * Checks, on POSIX, how port names become device paths and how virtual ports are claimed,
 * published, listed and dropped. A parameterised table feeds ResolvePortPath names that it must
 * map or refuse. VirtualPortTest sets XDG_RUNTIME_DIR to a temporary folder for each test and puts
 * the old value back afterwards. The tests follow a claim through Acquire, Publish, Withdraw and
 * Release, then cover a link whose owner is gone, a name that /dev already has, and a second
 * registration that moves a link.
 */
#include "platform/port_enum.h"
#include "platform/posix/owner_lock.h"
#include "platform/posix/virtual_port.h"
#include "support/pty_peer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace ostrel {
namespace {
namespace fs = std::filesystem;

// One row of the table: label names the instance, name goes to ResolvePortPath, and path is the
// exact result expected.
struct ResolveCase {
    const char* label;
    const char* name;
    const char* path; // empty: refused
};

class ResolvePortPathTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePortPathTest, MapsANameToItsDeviceOrRefusesIt) {
    EXPECT_EQ(ResolvePortPath(GetParam().name), GetParam().path);
}

// A bare name gets "/dev/" in front ("ttyUSB0" gives "/dev/ttyUSB0"), and an absolute path comes
// back unchanged. A relative path with a slash, "..", or an empty name gives "". The lambda names
// each instance after its label.
INSTANTIATE_TEST_SUITE_P(Names, ResolvePortPathTest,
                         ::testing::Values(ResolveCase{"DeviceName", "ttyUSB0", "/dev/ttyUSB0"},
                                           ResolveCase{"AbsolutePath", "/dev/pts/7", "/dev/pts/7"},
                                           ResolveCase{"RelativePathRefused", "../etc/passwd", ""},
                                           ResolveCase{"SubdirectoryRefused", "serial/by-id", ""},
                                           ResolveCase{"DotDotRefused", "..", ""},
                                           ResolveCase{"EmptyRefused", "", ""}),
                         [](const auto& row) { return std::string(row.param.label); });

// Virtual ports in a private runtime directory of the test's own.
class VirtualPortTest : public ::testing::Test {
  protected:
    // The old value is copied into a string because a later setenv may invalidate the pointer that
    // getenv returned.
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            oldRuntime_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        // peer_ is built with the fixture, so a missing pseudo-terminal fails the test here,
        // before any port is claimed.
        ASSERT_TRUE(peer_.Ok());
    }
    // A variable that was unset before the test is unset again, not left pointing at the removed
    // folder.
    void TearDown() override {
        if (oldRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    // Exact string match against the current listing.
    static bool Listed(const std::string& name) {
        const auto ports = ListVirtualPorts();
        return std::find(ports.begin(), ports.end(), name) != ports.end();
    }

    test::TempDir runtime_;
    std::optional<std::string> oldRuntime_;
    test::PtyPeer peer_;
};

TEST_F(VirtualPortTest, AClaimedNameIsLiveAndASecondClaimIsRefused) {
    // Acquire takes the name's lock; Publish then makes the name a link to the pseudo-terminal's
    // slave, which is what the listing and ResolvePortPath see.
    auto first = VirtualPortClaim::Acquire("ttyVC");
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE(first->Publish(peer_.SlavePath()));
    EXPECT_TRUE(Listed("ttyVC"));
    EXPECT_EQ(fs::read_symlink(ResolvePortPath("ttyVC")), peer_.SlavePath());

    // Also from within the same process: the lock belongs to the claim, not to the process.
    auto second = VirtualPortClaim::Acquire("ttyVC");
    // The refusal is EBUSY with "in use" in its text, and RegisterVirtualPort is refused for the
    // name as well.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EBUSY);
    EXPECT_NE(second.error().text.find("in use"), std::string::npos);
    EXPECT_FALSE(RegisterVirtualPort("ttyVC", peer_.SlavePath()));

    // A pulled plug: the link goes, the name stays taken.
    first->Withdraw();
    // After Withdraw the name is no longer listed, but Acquire still fails because the lock is
    // held.
    EXPECT_FALSE(Listed("ttyVC"));
    EXPECT_FALSE(VirtualPortClaim::Acquire("ttyVC"));

    // Release drops the lock and removes both the link and the lock file, which leaves the folder
    // empty and the name free.
    first->Release();
    EXPECT_FALSE(VirtualPortOwned("ttyVC"));
    EXPECT_TRUE(fs::is_empty(VirtualPortDir())) << "link and lock file are removed";
    EXPECT_TRUE(VirtualPortClaim::Acquire("ttyVC"));
}

TEST_F(VirtualPortTest, ALinkWhoseOwnerIsGoneIsNeitherListedNorResolved) {
    // What an owner killed with SIGKILL leaves: the link (and perhaps its lock file), nobody locking.
    const std::string dir = VirtualPortDir();
    // These are stale leftovers made by hand: a link and an empty lock file that nobody has
    // locked.
    fs::create_symlink(peer_.SlavePath(), dir + "/ttyVS");
    test::WriteFile(dir + "/.ttyVS.lock", "");
    EXPECT_FALSE(Listed("ttyVS"));
    EXPECT_FALSE(VirtualPortOwned("ttyVS"));
    // The name resolves to "", not to "/dev/ttyVS".
    EXPECT_EQ(ResolvePortPath("ttyVS"), "") << "never falls back to another device either";

    // The next owner takes the name over.
    auto claim = VirtualPortClaim::Acquire("ttyVS");
    // Acquire succeeds over the stale link and lock file.
    ASSERT_TRUE(claim) << claim.error().text;
    ASSERT_TRUE(claim->Publish(peer_.SlavePath()));
    EXPECT_TRUE(Listed("ttyVS"));
}

TEST_F(VirtualPortTest, ANameTheDeviceFolderHasAlwaysMeansTheDevice) {
    // /dev/tty exists on every Unix.
    auto claim = VirtualPortClaim::Acquire("tty");
    // The refusal is EEXIST, and its text names "/dev/tty".
    ASSERT_FALSE(claim);
    EXPECT_EQ(claim.error().code, EEXIST);
    EXPECT_NE(claim.error().text.find("/dev/tty"), std::string::npos) << claim.error().text;
    EXPECT_FALSE(RegisterVirtualPort("tty", peer_.SlavePath()));

    // A live link of that name all the same (left by another program): the device still wins.
    const std::string dir = VirtualPortDir();
    fs::create_symlink(peer_.SlavePath(), dir + "/tty");
    // Opening the lock file and locking it the way an owner would makes this link look live; while
    // the descriptor is open it is still not listed, and the name resolves to /dev/tty. Closing
    // the descriptor drops the lock.
    const int lock = ::open((dir + "/.tty.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(detail::TryLockOwnerFile(lock), 0);
    EXPECT_FALSE(Listed("tty"));
    EXPECT_EQ(ResolvePortPath("tty"), "/dev/tty");
    ::close(lock);
}

TEST_F(VirtualPortTest, RegisteringAgainMovesThisProcessesLink) {
    // A second pseudo-terminal gives the link somewhere else to point.
    test::PtyPeer other;
    ASSERT_TRUE(RegisterVirtualPort("ttyVR", peer_.SlavePath()));
    ASSERT_TRUE(RegisterVirtualPort("ttyVR", other.SlavePath()));
    EXPECT_EQ(fs::read_symlink(ResolvePortPath("ttyVR")), other.SlavePath());
    UnregisterVirtualPort("ttyVR");
    EXPECT_FALSE(Listed("ttyVR"));
    // Unregistering removes both the link and the ownership of the name.
    EXPECT_FALSE(VirtualPortOwned("ttyVR"));
}

} // namespace
} // namespace ostrel
