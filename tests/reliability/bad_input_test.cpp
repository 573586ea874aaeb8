// What the terminal does with input it cannot trust: noise on the line from the reader, a settings
// file that is not a settings file, and line settings in the profile that no port can take.
#include "app/ostrel_terminal_dlg.h"
#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "reliability/bounded.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "settings/com_profile.h"
#include "settings/settings_file.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <poll.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ostrel {
namespace {

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(n, '\0');
    for (char& c : out) {
        c = static_cast<char>(byte(random));
    }
    return out;
}

// Every byte value, several times over, in a shuffled order.
std::string AllByteValues() {
    std::string out;
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b) {
            out.push_back(static_cast<char>(b));
        }
    }
    std::shuffle(out.begin(), out.end(), std::mt19937(7));
    return out;
}

// ---------------------------------------------------------------- noise from the reader

struct NoiseCase {
    const char* name;
    std::string bytes;
};

// Writes bytes to fd as the far end takes them in; stops at limitMs. Returns how many went out.
size_t WriteWithin(int fd, const std::string& bytes, int limitMs) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const uint64_t end = GetTickCount64() + static_cast<uint64_t>(limitMs);
    size_t done = 0;
    while (done < bytes.size()) {
        const uint64_t now = GetTickCount64();
        if (now >= end) {
            break;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<uint64_t>(end - now, 50))) <= 0 ||
            !(p.revents & POLLOUT)) {
            continue;
        }
        const ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 512));
        if (n < 0 && errno == EAGAIN) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::fcntl(fd, F_SETFL, flags);
    return done;
}

// The process's resident memory in kB (VmRSS), 0 where /proc does not say.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// How much resident memory one noise row may add: far below what an unbounded text needed for these
// inputs, far above what sanitizer quarantines keep.
constexpr long kGenerousGrowthKb = 200 * 1024;

void PrintTo(const NoiseCase& row, std::ostream* os) {
    *os << row.name;
}

class NoiseFromReader : public testing::TestWithParam<NoiseCase> {};

// Whatever arrives, the receive thread keeps assembling lines, and the reply to the next command is
// read as the reader sent it.
TEST_P(NoiseFromReader, LinkStaysUsableAndTheNextReplyIsRead) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ConsoleLog console; // declared first: the link (and its thread) ends before it
    SerialLink link;
    link.AddSink(console);
    const Status opened = link.OpenComPort(LocalPortAddress(peer.SlavePath()));
    ASSERT_TRUE(opened) << opened.error().text;
    link.StartReceiveThread();
    const long residentBeforeKb = ResidentKb();

    // A marker line after the noise shows when the terminal has taken all of it in. The line holds
    // only a few KiB, so the noise goes out as fast as the terminal takes it, within a time limit.
    const std::string noise = GetParam().bytes + "\rSYNC\r\n";
    const size_t written = WriteWithin(peer.MasterFd(), noise, 10000);
    ASSERT_EQ(written, noise.size()) << "the terminal stopped taking bytes in";
    const bool synced = test::WaitUntil(10000, [&link] { return link.LastLine() == "SYNC"; });
    ASSERT_TRUE(synced) << "the line after the noise was not read; last line: " << link.LastLine();

    ASSERT_TRUE(link.SendToReader("VER\r"));
    EXPECT_EQ(peer.Read(2000, "\r"), "VER\r");
    peer.Write("OSTREL LF READER FW 3.12\r\n");
    const auto reply = link.WaitForReply(2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "OSTREL LF READER FW 3.12");
    EXPECT_TRUE(link.IsOpen());
    EXPECT_LE(console.ReceiveText().size(), kReceiveTextLimit + kMaxLineLength + 16);
    EXPECT_LE(console.ReceiveByteProtocol().size(), kReceiveByteProtocolLimit);
    // Memory stays flat: a text kept without bound grew by hundreds of MB for inputs of this size (a
    // CR LF flood grew the byte protocol quadratically). The limit is generous, for sanitizer builds.
    const long grownKb = ResidentKb() - residentBeforeKb;
    EXPECT_LT(grownKb, kGenerousGrowthKb) << "resident memory grew by " << grownKb << " kB";
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, NoiseFromReader,
    testing::Values(
        NoiseCase{"EveryByteValue", AllByteValues()}, NoiseCase{"RandomBytes", RandomBytes(4096, 11)},
        NoiseCase{"LongLineWithoutCr", std::string(20000, 'A')},
        NoiseCase{"LongLinesBetweenControlBytes",
                  [] {
                      std::string s;
                      for (int i = 0; i < 40; ++i) {
                          s += std::string(300, static_cast<char>('a' + i % 26)) + "\x07\xE4\r\n";
                      }
                      return s;
                  }()},
        NoiseCase{"FloodOfRandomBytes", RandomBytes(64 * 1024, 23)},
        // The link pauses briefly after every line end, so floods of line ends are kept to a few seconds.
        NoiseCase{"CrOnly", std::string(2000, '\r')},
        NoiseCase{"CrLfOnly",
                  [] {
                      std::string s;
                      for (int i = 0; i < 2000; ++i) {
                          s += "\r\n";
                      }
                      return s;
                  }()},
        NoiseCase{"LfOnly", std::string(40000, '\n')}, NoiseCase{"NulBytes", std::string(40000, '\0')},
        NoiseCase{"Latin1E4", std::string(40000, '\xE4')},
        NoiseCase{"LineOf100kB", std::string(100000, 'B') + "\r\n"}),
    [](const testing::TestParamInfo<NoiseCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- a settings file of random bytes

// Radio groups of the panel: exactly one button of each is on in a panel the user can work with.
const char* const kSettingsKeys[] = {"enable_data",
                                     "data",
                                     "data_transponder_type",
                                     "transponder_type",
                                     "temperature_type",
                                     "cdb",
                                     "temperature_unit",
                                     "hid",
                                     "ton",
                                     "tor",
                                     "vmc",
                                     "settimedate",
                                     "database",
                                     "sout",
                                     "semi",
                                     "carrier_id_offset",
                                     "carrier_id_length",
                                     "carrier_id_format",
                                     "data_format_hex",
                                     "data_format_iso_11784",
                                     "data_format_iso_bde",
                                     "data_format_iso_11784_dec",
                                     "data_format_iso_11784_hex",
                                     "data_format_iso_11784_ind",
                                     "data_format_iso_bde_dec",
                                     "data_format_iso_bde_hex",
                                     "bluetooth",
                                     "bluetooth_hid",
                                     "bluetooth_serial",
                                     "pre_characters",
                                     "seperator_1",
                                     "seperator_2",
                                     "post_characters",
                                     "semimode",
                                     "fulliso",
                                     "calibration"};

// The settings section with every key present and a value of random bytes (no line ends inside).
std::string SettingsWithRandomValues(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(0, 40);
    std::string text = "[settings]\n";
    for (const char* key : kSettingsKeys) {
        std::string value = RandomBytes(static_cast<size_t>(length(random)), seed++);
        std::replace(value.begin(), value.end(), '\n', ' ');
        std::replace(value.begin(), value.end(), '\r', ' ');
        text += std::string(key) + "=" + value + "\n";
    }
    return text;
}

struct SettingsCase {
    const char* name;
    std::string content;
};

void PrintTo(const SettingsCase& row, std::ostream* os) {
    *os << row.name;
}

class BrokenSettingsFile : public testing::TestWithParam<SettingsCase> {};

TEST_P(BrokenSettingsFile, LoadsAUsablePanelAndSavesAFileThatLoadsAgain) {
    test::TempDir dir;
    const std::string path = SettingsFilePath(dir.Path());
    test::WriteFile(path, GetParam().content);

    PanelState panel;
    ASSERT_TRUE(LoadSettings(panel, path));
    // Each radio group holds exactly one button whatever the file says: that is its Choice's type.

    // The program writes the panel back into the same file when it ends.
    ASSERT_TRUE(SaveSettings(panel, path));
    PanelState again;
    ASSERT_TRUE(LoadSettings(again, path));
    EXPECT_EQ(again, panel);
    ASSERT_TRUE(SaveSettings(again, path));
    PanelState third;
    ASSERT_TRUE(LoadSettings(third, path));
    EXPECT_EQ(third, panel);
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, BrokenSettingsFile,
    testing::Values(SettingsCase{"RandomBytes", RandomBytes(8192, 3)},
                    SettingsCase{"RandomBytesAfterTheSection", "[settings]\n" + RandomBytes(8192, 5)},
                    SettingsCase{"EveryKeyWithRandomValues", SettingsWithRandomValues(17)},
                    SettingsCase{"EveryKeyWithOtherRandomValues", SettingsWithRandomValues(99)},
                    SettingsCase{"EveryByteValue", AllByteValues()}),
    [](const testing::TestParamInfo<SettingsCase>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------- line settings out of range

struct ProfileCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> entries;
};

void PrintTo(const ProfileCase& row, std::ostream* os) {
    *os << row.name;
}

class OutOfRangeProfile : public testing::TestWithParam<ProfileCase> {
  protected:
    void SetUp() override {
        if (!peer.Ok()) {
            GTEST_SKIP() << "no pseudo-terminal available";
        }
        previousDir = std::filesystem::current_path();
        std::filesystem::current_path(workDir.Path());
        ::setenv("XDG_RUNTIME_DIR", runtimeDir.Path().c_str(), 1);
    }
    void TearDown() override {
        if (!previousDir.empty()) {
            std::filesystem::current_path(previousDir);
        }
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    std::filesystem::path previousDir;
    test::TempDir workDir, runtimeDir, profileDir;
    test::PtyPeer peer;
    AppProfile profile{profileDir.File("ostrel-terminal.conf")};
    test::RecordingHost host;
};

// Start-up opens the remembered port with the stored values: either the port works, or the user is
// told once that it could not be opened; the window stays usable and closes cleanly either way.
TEST_P(OutOfRangeProfile, StartUpGivesAWorkingPortOrOneClearMessage) {
    ASSERT_TRUE(RegisterVirtualPort("OstrelRel", peer.SlavePath()));
    ASSERT_TRUE(WriteComSettings(profile, "OstrelRel", ComSettings{}));
    for (const auto& [entry, value] : GetParam().entries) {
        ASSERT_TRUE(profile.WriteProfileString(kComSettingsSection, entry, value));
    }

    COstrelTerminalDlg dlg(host, profile);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Ports().SelectedText(), "OstrelRel");
    if (dlg.Link().IsOpen()) {
        EXPECT_TRUE(host.messages.empty()) << host.messages.front().text;
        EXPECT_TRUE(dlg.Link().ReceiveThreadRunning());
        EXPECT_TRUE(dlg.Link().SendToReader("VER\r"));
        EXPECT_EQ(peer.Read(2000, "\r"), "VER\r");
    } else {
        ASSERT_EQ(host.messages.size(), 1u);
        const std::string& text = host.messages[0].text;
        EXPECT_EQ(text.substr(0, text.find('\n')), "Failed to open OstrelRel");
        EXPECT_EQ(host.messages[0].caption, "Error");
        EXPECT_EQ(host.messages[0].icon, MsgIcon::Error);
        EXPECT_FALSE(dlg.Link().ReceiveThreadRunning());
        // Sending without a port is refused, not written somewhere.
        EXPECT_FALSE(dlg.Link().SendToReader("VER\r"));
    }
    const size_t messages = host.messages.size();
    ASSERT_TRUE(dlg.OnClose());
    EXPECT_EQ(host.messages.size(), messages);
    EXPECT_FALSE(dlg.Link().ReceiveThreadRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, OutOfRangeProfile,
    testing::Values(
        ProfileCase{"ByteSize42", {{"ByteSize", "42"}}}, ProfileCase{"Baudrate0", {{"Baudrate", "0"}}},
        ProfileCase{"Parity9", {{"Parity", "9"}}}, ProfileCase{"StopBits7", {{"StopBits", "7"}}},
        ProfileCase{"AllAtOnce", {{"ByteSize", "42"}, {"Baudrate", "0"}, {"Parity", "9"}, {"StopBits", "7"}}},
        ProfileCase{"NegativeAndHuge", {{"Baudrate", "-1"}, {"ByteSize", "-8"}, {"Parity", "99999999999"}}},
        ProfileCase{"NotNumbers", {{"Baudrate", "fast"}, {"ByteSize", "eight"}, {"StopBits", "x"}}}),
    [](const testing::TestParamInfo<ProfileCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
