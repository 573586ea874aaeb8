// ostrel against a network peer it does not control, on a loopback socket:// port: a peer that sends
// tag reads without pause ends send and monitor on time with the bytes left unread said, and a peer that
// turns every connection away for five seconds is tried again with back-off, then watched on.
#include "support/background_process.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A raw TCP peer on loopback, one connection at a time, counting the connections it accepted.
class LoopbackPeer {
  public:
    enum class Mode {
        kFlood,  // tag reads as fast as the socket takes them
        kTick,   // one tag read (Line()) every kTickMs
        kRefuse, // every connection closed at once: the server is down
    };
    static constexpr int kTickMs = 20;

    explicit LoopbackPeer(Mode mode) : mode_(mode) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(listen_, 16) == 0 &&
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
    }
    ~LoopbackPeer() {
        thread_.request_stop();
        ::shutdown(listen_, SHUT_RDWR); // ends a blocked accept
        {
            std::lock_guard lock(mutex_);
            if (connection_ >= 0) {
                ::shutdown(connection_, SHUT_RDWR); // ends a blocked send
            }
        }
        thread_.join();
        ::close(listen_);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::string Name() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    int Accepted() const { return accepted_; }
    void SetMode(Mode mode) { mode_ = mode; }
    // The tag read kTick sends from now on.
    void SetLine(const std::string& line) {
        std::lock_guard lock(mutex_);
        line_ = line;
    }

  private:
    void Serve(const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) {
                return;
            }
            ++accepted_;
            {
                std::lock_guard lock(mutex_);
                connection_ = fd;
            }
            if (mode_ == Mode::kFlood) {
                std::string burst;
                for (int i = 0; i < 4096; ++i) {
                    burst += "999000000000001\r\n";
                }
                while (!stop.stop_requested() && ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) > 0) {
                }
            }
            while (!stop.stop_requested() && mode_ == Mode::kTick) {
                std::string line;
                {
                    std::lock_guard lock(mutex_);
                    line = line_ + "\r\n";
                }
                if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) <= 0) {
                    break;
                }
                pollfd p{fd, POLLRDHUP, 0};
                ::poll(&p, 1, kTickMs); // the pace, and the client's close seen at once
                if (p.revents != 0) {
                    break;
                }
            }
            std::lock_guard lock(mutex_);
            connection_ = -1;
            ::close(fd);
        }
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<Mode> mode_;
    std::atomic<int> accepted_{0};
    std::mutex mutex_; // guards connection_ and line_
    int connection_ = -1;
    std::string line_ = "999000000000001";
    std::jthread thread_;
};

class NetworkPeerCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(Ostrel())) {
            GTEST_SKIP() << "ostrel is not built";
        }
    }
    static std::string Ostrel() { return std::string(OSTREL_BIN_DIR) + "/ostrel"; }
    test::TempDir dir_;
};

struct FloodRow {
    const char* name;
    const char* command;
    int exitStatus;
    const char* said; // besides the count of bytes dropped unread
};

class FloodingPeerTest : public NetworkPeerCliTest, public testing::WithParamInterface<FloodRow> {};

// The command ends on time although the peer never pauses, and says how much it received and dropped.
TEST_P(FloodingPeerTest, EndsOnTimeAndSaysWhatWasDropped) {
    LoopbackPeer peer(LoopbackPeer::Mode::kFlood);
    const auto result = test::RunCommand("('" + Ostrel() + "' --port " + peer.Name() + " " +
                                         GetParam().command + " 2>'" + dir_.File("err.txt") + "')");
    const std::string err = test::ReadFile(dir_.File("err.txt"));
    EXPECT_EQ(result.status, GetParam().exitStatus) << err;
    EXPECT_TRUE(Contains(err, "dropped unread: the reader was still sending")) << err;
    EXPECT_TRUE(Contains(err, GetParam().said)) << err;
    if (Contains(GetParam().command, "--json")) {
        const std::string last = result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1);
        EXPECT_TRUE(Contains(last, "\"dropped_bytes\":")) << last;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FloodingPeerTest,
    // Tag reads alone are no reply to VER: the send says the reader did not answer.
    testing::Values(FloodRow{"Send", "send VER --timeout 1000", 1, "No answer from the reader"},
                    FloodRow{"MonitorJson", "monitor --json --duration 1", 0, "lines from socket://"}),
    [](const testing::TestParamInfo<FloodRow>& row) { return std::string(row.param.name); });

// The server turns every connection away for five seconds: the monitor tries again with back-off (not
// every 5 ms), then reconnects and prints what the server sends once it is back.
TEST_F(NetworkPeerCliTest, AServerDownForFiveSecondsIsTriedAtMostTwentyTimesThenWatchedOn) {
    constexpr int kDownMs = 5000;
    constexpr int kMostAttempts = 20;
    LoopbackPeer peer(LoopbackPeer::Mode::kTick);
    const std::string out = dir_.File("out.txt");
    const std::string err = dir_.File("err.txt");
    test::Background monitor("'" + Ostrel() + "' --port " + peer.Name() + " monitor --no-time >'" + out +
                             "' 2>'" + err + "'");
    ASSERT_TRUE(monitor.Running());
    ASSERT_TRUE(test::WaitUntil(test::kWaitLimitMs, [&] { return Contains(test::ReadFile(out), "\n"); }));

    peer.SetMode(LoopbackPeer::Mode::kRefuse);
    const int before = peer.Accepted();
    (void)test::HoldsFor(kDownMs, [] { return true; }); // discarded: it only lets the down time pass
    peer.SetLine("999000000000002");
    peer.SetMode(LoopbackPeer::Mode::kTick);
    const int attempts = peer.Accepted() - before;
    RecordProperty("attempts", attempts);
    EXPECT_LE(attempts, kMostAttempts);
    EXPECT_GE(attempts, 2); // it did keep trying

    EXPECT_TRUE(test::WaitUntil(test::kWaitLimitMs, [&] {
        return Contains(test::ReadFile(out), "999000000000002");
    })) << test::ReadFile(err);
    monitor.Interrupt();
    EXPECT_EQ(monitor.Wait(), 0);
    const std::string notes = test::ReadFile(err);
    EXPECT_TRUE(Contains(notes, "waiting for it to come back")) << notes;
    EXPECT_TRUE(Contains(notes, "reconnected")) << notes;
}

} // namespace
} // namespace ostrel
