// A virtual reader killed with SIGKILL leaves its link NAME -> /dev/pts/N behind. Once another program
// gets pts number N, nothing of ours may touch that program's terminal: the port list leaves the name
// out, `ostrel --port NAME` refuses it, and a window whose reconnect loop is waiting for the name never
// opens it. The other program is a scripted peer that records what reaches its terminal.
#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "reliability/bounded.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/pty_peer.h"
#include "support/run_command.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ostrel {
namespace {

constexpr const char* kName = "ttyVRstale";
// Fresh pseudo-terminals opened at most while looking for the dead reader's number.
constexpr int kMaxPtysTried = 64;

// Another program's terminal: a pty pair whose slave keeps the modes a shell would have.
struct Terminal {
    int master = -1;
    int slave = -1;
    std::string path;
    ~Terminal() {
        if (master >= 0) {
            ::close(master);
        }
        if (slave >= 0) {
            ::close(slave);
        }
    }
    // What the terminal's program received (the bytes written into the slave arrive at the master).
    std::string Received() const {
        std::string bytes;
        char buffer[256];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }
};

// Opens pseudo-terminals until one gets wanted; the others are closed again. Nothing when the number
// went elsewhere meanwhile.
std::unique_ptr<Terminal> TakePts(const std::string& wanted) {
    std::vector<std::unique_ptr<Terminal>> others;
    for (int i = 0; i < kMaxPtysTried; ++i) {
        auto t = std::make_unique<Terminal>();
        char name[128] = {};
        if (::openpty(&t->master, &t->slave, name, nullptr, nullptr) != 0) {
            return nullptr;
        }
        t->path = name;
        ::fcntl(t->master, F_SETFL, O_NONBLOCK);
        if (t->path == wanted) {
            return t;
        }
        others.push_back(std::move(t));
    }
    return nullptr;
}

class StalePort : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            oldRuntime_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", runtimeDir_.Path().c_str(), 1);
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel-reader-sim")) {
            GTEST_SKIP() << "ostrel-reader-sim not built";
        }
    }
    void TearDown() override {
        link_.StopReceiveThread();
        ASSERT_TRUE(link_.ClosePort());
        if (sim_ > 0) {
            ::kill(sim_, SIGKILL);
            ::waitpid(sim_, nullptr, 0);
        }
        if (oldRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    void StartSim() {
        sim_ = ::fork();
        if (sim_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            const std::string program = std::string(OSTREL_BIN_DIR) + "/ostrel-reader-sim";
            ::execl(program.c_str(), program.c_str(), "--name", kName, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(sim_, 0);
        ASSERT_TRUE(test::WaitUntil(5000, [] {
            const auto ports = ListVirtualPorts();
            return std::find(ports.begin(), ports.end(), kName) != ports.end();
        })) << "the virtual reader did not register";
    }

    void KillSim() {
        ::kill(sim_, SIGKILL);
        ::waitpid(sim_, nullptr, 0);
        sim_ = -1;
    }

    test::TempDir runtimeDir_;
    std::optional<std::string> oldRuntime_;
    SerialLink link_;
    pid_t sim_ = -1;
};

TEST_F(StalePort, KilledReadersLinkNeverReachesTheProgramThatGetsItsPtsNumber) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    const std::string link = VirtualPortDir() + "/" + kName;
    const std::string pts = std::filesystem::read_symlink(link).string();

    // The window has the port open; its reconnect loop takes over once the reader is gone.
    const Status opened = link_.OpenComPort(LocalPortAddress(kName));
    ASSERT_TRUE(opened) << opened.error().text;
    link_.StartReceiveThread();

    ASSERT_NO_FATAL_FAILURE(KillSim());
    ASSERT_TRUE(std::filesystem::is_symlink(link)) << "SIGKILL leaves the link behind";
    ASSERT_TRUE(test::WaitUntil(3000, [this] { return !link_.IsOpen(); })) << "the loss was not seen";

    auto peer = TakePts(pts);
    if (!peer) {
        GTEST_SKIP() << "another program took " << pts << " first";
    }
    termios before{};
    ASSERT_EQ(::tcgetattr(peer->slave, &before), 0);

    // The reconnect loop retries every 5 ms: half a second is a hundred chances to go wrong.
    EXPECT_TRUE(test::HoldsFor(500, [this] { return !link_.IsOpen(); }))
        << "the reconnect loop opened another program's terminal";

    const auto ports = ListVirtualPorts();
    EXPECT_EQ(std::find(ports.begin(), ports.end(), kName), ports.end());
    EXPECT_EQ(ResolvePortPath(kName), "");
    const test::CommandResult listed = test::RunOstrel("ports");
    EXPECT_EQ(listed.out.find(kName), std::string::npos) << listed.out;
    const test::CommandResult sent = test::RunOstrel(std::string("--port ") + kName + " send VER");
    EXPECT_NE(sent.status, 0) << sent.out;

    EXPECT_EQ(peer->Received(), "");
    termios after{};
    ASSERT_EQ(::tcgetattr(peer->slave, &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(StalePort, ANewReaderTakesOverTheDeadOnesNameButNotALiveOnes) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    // A second reader under the running one's name is refused and leaves the name as it was.
    const std::string program = std::string(OSTREL_BIN_DIR) + "/ostrel-reader-sim";
    const test::CommandResult second =
        test::RunCommand("timeout 10 '" + program + "' --name " + std::string(kName));
    EXPECT_NE(second.status, 0);
    EXPECT_NE(second.out.find("in use"), std::string::npos) << second.out;
    const auto ports = ListVirtualPorts();
    EXPECT_NE(std::find(ports.begin(), ports.end(), kName), ports.end());

    ASSERT_NO_FATAL_FAILURE(KillSim());
    ASSERT_NO_FATAL_FAILURE(StartSim()); // the stale link is no obstacle to the next owner
}

} // namespace
} // namespace ostrel
