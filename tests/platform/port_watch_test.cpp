// Hotplug: the virtual port directory waking a watcher when a virtual reader registers or goes away.
#include "platform/port_enum.h"
#include "platform/port_watch.h"
#include "platform/posix/virtual_port.h"
#include "support/pty_peer.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace ostrel {
namespace {

// Points XDG_RUNTIME_DIR at a folder of its own for as long as it lives, however the test ends.
class PrivateRuntimeDir {
  public:
    PrivateRuntimeDir() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            saved_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    }
    ~PrivateRuntimeDir() {
        if (saved_) {
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

  private:
    test::TempDir runtime_;
    std::optional<std::string> saved_;
};

TEST(PortWatch, WakesWhenAVirtualPortIsRegisteredAndWhenItGoes) {
    PrivateRuntimeDir runtime;
    auto watch = PortWatch::Open();
    ASSERT_TRUE(watch) << watch.error().text;
    if (!watch->WatchesVirtual()) {
        GTEST_SKIP() << "this build's port watch has no notification of the virtual port folder";
    }
    EXPECT_FALSE(watch->Wait(0));
    test::PtyPeer peer;
    ASSERT_TRUE(RegisterVirtualPort("ttyWATCH0", peer.SlavePath()));
    EXPECT_TRUE(watch->Wait(5000));
    UnregisterVirtualPort("ttyWATCH0");
    EXPECT_TRUE(watch->Wait(5000));
}

} // namespace
} // namespace ostrel
