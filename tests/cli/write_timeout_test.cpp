// A reader that never reads: the line stalls, the setup's first write ends at its deadline (injected
// short here, 2 s in use) and the failure keeps its cause all the way to what `ostrel` prints: the step
// and the command on stderr and in the --json "error" object, with the system's ETIMEDOUT behind them.
#include "base/messages.h"
#include "cli/failure_report.h"
#include "reader/listing_console.h"
#include "reader/reader_operations.h"
#include "serial/port_address.h"
#include "settings/settings_file.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace ostrel::cli {
namespace {

// The stall limit the test gives the link: long enough for a driver that takes bytes to take them,
// short enough that the test does not wait out the 2 s a user's send waits.
constexpr uint64_t kShortStallMs = 100;
// Bytes written per try while filling the line.
constexpr size_t kFillChunk = 256;
// The kernel moves what the line holds on to the reading side's buffer a moment after it was written,
// which makes room again: the line counts as full once it stays unwritable this long (ms).
constexpr int kStaysFullMs = 100;
// Fill rounds before giving up: the reading side's buffer is a few KiB, so a handful suffice.
constexpr int kFillRounds = 50;

// Fills the pseudo-terminal's output queue through fd (a second open of the port) until it takes no
// more: from then on nothing written to the port goes anywhere, as with a reader that never reads.
bool FillLine(int fd) {
    const std::string chunk(kFillChunk, 'A');
    for (int round = 0; round < kFillRounds; ++round) {
        for (size_t size : {kFillChunk, size_t{1}}) {
            while (::write(fd, chunk.data(), size) > 0) {
            }
            if (errno != EAGAIN) {
                return false;
            }
        }
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, kStaysFullMs) == 0) {
            return true;
        }
    }
    return false;
}

TEST(WriteTimeout, SetupOnALineNobodyReadsNamesTheStepTheCommandAndTheTimeOut) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    // Opened before the link takes the port for itself; filled after the link's open has purged it.
    const int filler = ::open(peer.SlavePath().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    ASSERT_GE(filler, 0) << std::strerror(errno);
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    link.SetSendStallLimit(kShortStallMs);
    const bool filled = FillLine(filler);
    ::close(filler);
    ASSERT_TRUE(filled) << std::strerror(errno);
    link.StartReceiveThread();

    ListingConsole console;
    link.AddSink(console);
    test::RecordingHost host;
    PanelState panel = DefaultPanel();
    ReaderOperations ops(link, host, panel, console);
    const OperationResult outcome = ops.SetupReader();
    link.StopReceiveThread();
    link.RemoveSink(console);

    ASSERT_FALSE(outcome.ok());
    const Error& error = outcome.error();
    EXPECT_EQ(error.code, ETIMEDOUT);
    EXPECT_EQ(error.step, "setup");
    EXPECT_EQ(error.message, kMsgInterfaceError);
    EXPECT_FALSE(error.subject.empty()) << "the command that could not be sent";
    EXPECT_TRUE(host.messages.empty()) << "the operation shows nothing itself";

    // Plain `ostrel` (stderr) and `ostrel --json` (the "error" object) say the same: step, command,
    // message and the system's words.
    const std::string cause = std::strerror(ETIMEDOUT);
    const std::string plain = FailureText(error);
    EXPECT_NE(plain.find(kMsgInterfaceError), std::string::npos) << plain;
    EXPECT_NE(plain.find(cause), std::string::npos) << plain;
    const std::string json = ErrorJson(error).Text();
    EXPECT_NE(json.find("\"step\":\"setup\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"system\":\"" + cause + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"subject\":\"" + error.subject + "\""), std::string::npos) << json;
    std::cout << "stderr: " << plain << "\n--json error: " << json << std::endl;
}

} // namespace
} // namespace ostrel::cli
