// Fault injection, line rates, unsolicited reads, the unplug, and the traffic log.
#include "bootloader_protocol.h"
#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "pty_peer.h"
#include "support/wait.h"
#include "virtual_reader.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace ostrel::sim {
namespace {

using test::PtyPeer;

// Whole ACK and NACK reply frames, compared byte for byte with what the reader sends.
const std::vector<uint8_t> kAck{0x02, 0x01, 0x06, 0x06, 0x03};
const std::vector<uint8_t> kNack{0x02, 0x01, 0x15, 0x15, 0x03};

// Pairs one VirtualReader with a PtyPeer on its pts. StartWith must run before Exchange or
// ExchangeFrame, since both go through peer_.
class Faults : public ::testing::Test {
  protected:
    void StartWith(VirtualReaderOptions options) {
        // Forced for every test in the fixture, whatever the options passed in set.
        options.eraseTimeScale = 0;
        reader_ = std::make_unique<VirtualReader>(std::move(options));
        std::string error;
        // Start must succeed before PtsPath names a device the peer can open.
        ASSERT_TRUE(reader_->Start(&error)) << error;
        peer_ = std::make_unique<PtyPeer>(reader_->PtsPath());
        ASSERT_TRUE(peer_->IsOpen());
    }
    // Leaves the port unregistered, so these tests touch no port directory; only the
    // RegisteredPort tests register a name.
    static VirtualReaderOptions Unregistered() {
        VirtualReaderOptions o;
        o.registerPort = false;
        return o;
    }
    // Commands end in CR, and the reply line's CR LF is stripped by ReadLine. nullopt means no
    // line came within timeoutMs.
    std::optional<std::string> Exchange(const std::string& command, int timeoutMs = 2000) {
        EXPECT_TRUE(peer_->Send(command + "\r"));
        return peer_->ReadLine(timeoutMs);
    }
    std::optional<std::vector<uint8_t>> ExchangeFrame(const std::vector<uint8_t>& frame,
                                                      int timeoutMs = 2000) {
        EXPECT_TRUE(peer_->Send(frame));
        return peer_->ReadFrame(timeoutMs);
    }

    std::unique_ptr<VirtualReader> reader_;
    std::unique_ptr<PtyPeer> peer_;
};

TEST_F(Faults, DropsTheNthReplyOnly) {
    auto o = Unregistered();
    o.dropReplyNth = 2;
    StartWith(o);
    // TRT answers "0001" by default. The reply count runs across commands, so TON's reply, the
    // second, is the one lost, and later ones arrive.
    EXPECT_EQ(Exchange("TRT"), "0001");
    // A 300 ms limit keeps the expected silence short.
    EXPECT_FALSE(Exchange("TON", 300));
    EXPECT_EQ(Exchange("TRT"), "0001");
    EXPECT_EQ(Exchange("TRT"), "0001");
}

TEST_F(Faults, DropsEveryNthReply) {
    auto o = Unregistered();
    o.dropEveryNth = 2;
    StartWith(o);
    std::vector<bool> answered;
    for (int i = 0; i < 4; ++i) {
        answered.push_back(Exchange("TRT", 300).has_value());
    }
    // With every second reply dropped, replies 2 and 4 are lost.
    EXPECT_EQ(answered, (std::vector<bool>{true, false, true, false}));
}

TEST_F(Faults, DroppedReplyStillDoesWhatTheCommandAsked) {
    auto o = Unregistered();
    o.dropReplyNth = 1;
    StartWith(o);
    EXPECT_FALSE(Exchange("TRT 0403", 300));
    // The reply is lost, yet the setting still changes, as the stored TRT value shows.
    EXPECT_EQ(reader_->Config().at("TRT"), "0403");
}

TEST_F(Faults, CorruptsTheChecksumOfTheNthFrameReply) {
    auto o = Unregistered();
    // Starting in the bootloader lets frames be sent without first switching over by command.
    o.startInBootloader = true;
    o.corruptFrameNth = 2;
    StartWith(o);
    EXPECT_EQ(ExchangeFrame(BuildFrame(kCodeConnect)), kAck);
    const auto bad = ExchangeFrame(BuildFrame(kCodeConnect));
    ASSERT_TRUE(bad);
    // Byte 2 is the code, still ACK. Byte 3 is the checksum, which equals the code in an intact
    // ACK, so a difference shows it was altered.
    EXPECT_EQ((*bad)[2], kReplyAck);
    EXPECT_NE((*bad)[3], kReplyAck) << "the checksum no longer matches";
    // Only the second frame reply is corrupted; the third comes back intact.
    EXPECT_EQ(ExchangeFrame(BuildFrame(kCodeConnect)), kAck);
}

TEST_F(Faults, NacksTheNthWriteThenTakesItsRepetition) {
    auto o = Unregistered();
    o.startInBootloader = true;
    o.nackWriteNth = 2;
    StartWith(o);
    // The erase frame does not count as a write, so the NACK falls on the second write-text frame.
    ASSERT_EQ(ExchangeFrame(BuildFrame(kCodeErase, std::vector<uint8_t>{'0', '4', '0', '4'})), kAck);
    // Each write payload is eight hex digits of address followed by hex data; the second block
    // starts four bytes after the first.
    const std::string block = "08010000"
                              "11223344";
    const std::string next = "08010004"
                             "55667788";
    const std::vector<uint8_t> first(block.begin(), block.end());
    const std::vector<uint8_t> second(next.begin(), next.end());
    EXPECT_EQ(ExchangeFrame(BuildFrame(kCodeWriteText, first)), kAck);
    EXPECT_EQ(ExchangeFrame(BuildFrame(kCodeWriteText, second)), kNack);
    // The NACK happens once. Resending the same frame is accepted, and its bytes land in flash.
    EXPECT_EQ(ExchangeFrame(BuildFrame(kCodeWriteText, second)), kAck);
    EXPECT_EQ(reader_->ReadFlash(0x08010004, 4), (std::vector<uint8_t>{0x55, 0x66, 0x77, 0x88}));
}

TEST_F(Faults, ChosenCommandGetsTheChosenLine) {
    auto o = Unregistered();
    o.answers["RD 4"] = "1234#";
    o.answers[""] = "";
    StartWith(o);
    EXPECT_EQ(Exchange("RD 4"), "1234#");
    // The scripted empty answer comes back as an empty CR LF line, not as silence.
    EXPECT_EQ(Exchange(""), "");
    EXPECT_EQ(Exchange("TRT"), "0001") << "other commands as usual";
}

TEST_F(Faults, DelayedReplyArrivesLate) {
    auto o = Unregistered();
    o.replyDelayMs = 400;
    StartWith(o);
    ASSERT_TRUE(peer_->Send("TRT\r"));
    // Nothing may arrive within the first 50 ms of a 400 ms delay.
    EXPECT_EQ(peer_->ReadFor(50), "");
    EXPECT_EQ(peer_->ReadLine(3000), "0001");
}

TEST_F(Faults, NotesTheLineRateEachCommandArrivedAt) {
    auto o = Unregistered();
    StartWith(o);
    ASSERT_TRUE(Exchange("TRT"));
    peer_->SetSpeed(B115200);
    ASSERT_TRUE(Exchange("VER"));
    peer_->SetSpeed(B9600);
    ASSERT_TRUE(Exchange("TON"));
    const auto arrivals = reader_->Arrivals();
    ASSERT_EQ(arrivals.size(), 3u);
    // 19200 is the PtyPeer default. Each arrival records the rate set on the line when its command
    // came in.
    EXPECT_EQ(arrivals[0].baud, 19200u);
    EXPECT_EQ(arrivals[1].baud, 115200u);
    EXPECT_EQ(arrivals[1].line, "VER");
    EXPECT_EQ(arrivals[2].baud, 9600u);
}

TEST_F(Faults, PacedRepliesTakeAtLeastTheirTimeOnTheLine) {
    auto o = Unregistered();
    o.baudPace = true;
    StartWith(o);
    peer_->SetSpeed(B1200);
    const auto start = std::chrono::steady_clock::now();
    const auto version = Exchange("VER", 5000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(version);
    // Each byte is 10 bits at 1200 bit/s; only a lower bound, which no load can break.
    const auto onLine = std::chrono::milliseconds((version->size() + 2) * 10 * 1000 / 1200);
    EXPECT_GE(elapsed, onLine * 9 / 10);
}

TEST_F(Faults, PacedCommandsTakeTheirLineTimeBeforeTheReply) {
    auto o = Unregistered();
    o.baudPace = true;
    StartWith(o);
    peer_->SetSpeed(B1200);
    peer_->SetTwoStopBits(true);
    const std::string command = "AP 0102030405ab";
    const auto start = std::chrono::steady_clock::now();
    const auto reply = Exchange(command, 5000);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The value comes back as sent, lower-case digits included.
    ASSERT_EQ(reply, "0102030405ab");
    // Both directions at 11 bits a byte (start, 8 data, 2 stop) and 1200 bit/s: the command with its
    // CR, then the reply with CR LF, each byte delivered once its last bit is on the line. A lower
    // bound only, which no load can break.
    const auto bytes = (command.size() + 1) + (reply->size() + 2);
    // Here the 16 command bytes and 14 reply bytes give 30 × 11 × 1,000,000 / 1200 = 275,000 µs,
    // so at least 274 ms must pass after the 1 ms allowance.
    EXPECT_GE(elapsed, std::chrono::microseconds(bytes * 11 * 1'000'000 / 1200 - 1000));
}

TEST_F(Faults, UnsolicitedTagReadsArriveAndEnterTheDatabase) {
    auto o = Unregistered();
    // At 50 reads a second, a line should come well within the 3 s wait below.
    o.tagReadsPerSecond = 50;
    StartWith(o);
    const size_t seeded = reader_->Database().size();
    const auto line = peer_->ReadLine(3000);
    ASSERT_TRUE(line);
    // rfind from position 0 can match only at the start, so this checks that the line begins with
    // "999".
    EXPECT_EQ(line->rfind("999", 0), 0u) << *line;
    // The read must also be stored, so the database grows past its seeded size.
    EXPECT_GT(reader_->Database().size(), seeded);
}

// A private port directory per test, so registered names never meet the user's own.
class RegisteredPort : public Faults {
  protected:
    // The directory is named by process id and made owner-only before it becomes XDG_RUNTIME_DIR,
    // where the reader then registers its link.
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        oldRuntime_ = old ? std::optional<std::string>(old) : std::nullopt;
        dir_ = std::filesystem::temp_directory_path() / ("ostrel-sim-rt-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        // The reader is destroyed before the variable is restored, so it removes its link from the
        // private directory and not from the user's.
        reader_.reset();
        if (oldRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    std::optional<std::string> oldRuntime_;
};

TEST_F(RegisteredPort, RegistersWhileRunningAndRemovesItsLinkOnStop) {
    VirtualReaderOptions o;
    o.name = "ttyVRtest";
    StartWith(o);
    const auto ports = ListVirtualPorts();
    EXPECT_NE(std::find(ports.begin(), ports.end(), "ttyVRtest"), ports.end());
    // The registered name is a symbolic link to the reader's current pts.
    EXPECT_EQ(std::filesystem::read_symlink(ResolvePortPath("ttyVRtest")), reader_->PtsPath());
    reader_->Stop();
    // Checked directly in VirtualPortDir, since the link is what Stop must remove.
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::path(VirtualPortDir()) / "ttyVRtest"));
}

TEST_F(RegisteredPort, ASecondReaderUnderARunningOnesNameIsRefused) {
    VirtualReaderOptions o;
    o.name = "ttyVRtwice";
    StartWith(o);
    VirtualReader second(o);
    std::string error;
    // The second Start fails with an "in use" error and leaves the first reader's link and line
    // working.
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::read_symlink(ResolvePortPath("ttyVRtwice")), reader_->PtsPath())
        << "the running reader keeps its name";
    EXPECT_TRUE(Exchange("VER"));
}

TEST_F(RegisteredPort, UnplugHangsUpAndComesBackUnderTheSameName) {
    VirtualReaderOptions o;
    o.name = "ttyVRplug";
    StartWith(o);
    ASSERT_TRUE(Exchange("VER"));
    const std::string oldPts = reader_->PtsPath();

    // Takes the line away for 300 ms, and the peer must see the hangup first.
    reader_->Unplug(300);
    EXPECT_TRUE(peer_->WaitHangup(2000)) << "the terminal sees the line go";
    // While it is gone its link is too: the old pts number may go to another program meanwhile.
    EXPECT_EQ(ResolvePortPath("ttyVRplug"), "/dev/ttyVRplug");
    peer_.reset(); // the terminal closes the lost device, as it does after an unplug

    // Waits, up to the shared wait limit, until the reader is back on a line.
    ASSERT_TRUE(ostrel::test::WaitUntil(ostrel::test::kWaitLimitMs, [&] { return reader_->Plugged(); }));
    const std::string path = ResolvePortPath("ttyVRplug");
    // The link is recreated under the same name and points at the reader's new pts.
    EXPECT_EQ(std::filesystem::read_symlink(path), reader_->PtsPath());
    peer_ = std::make_unique<PtyPeer>(path);
    ASSERT_TRUE(peer_->IsOpen());
    EXPECT_TRUE(Exchange("VER")) << "the reader answers on its new line";
}

TEST_F(Faults, LogHoldsEveryLineAndFrameWithTimeAndRate) {
    const auto path =
        std::filesystem::temp_directory_path() / ("ostrel-sim-log-" + std::to_string(::getpid()));
    // Clears any log left by an earlier run with the same process id, so the checks see only this
    // run's lines.
    std::filesystem::remove(path);
    auto o = Unregistered();
    o.logPath = path.string();
    StartWith(o);
    ASSERT_TRUE(Exchange("TRT 0403"));
    // After FLASH the connect frame is retried, up to 20 tries of 100 ms each, until an ACK comes
    // back.
    ASSERT_TRUE(Exchange("FLASH"));
    std::optional<std::vector<uint8_t>> ack;
    for (int i = 0; i < 20 && !ack; ++i) {
        ack = ExchangeFrame(BuildFrame(kCodeConnect), 100);
    }
    ASSERT_TRUE(ack);
    // The reader is stopped first, so no lines are added while the file is read.
    reader_->Stop();

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    // Each entry gives the direction, the line rate and the kind, then the quoted line or the
    // frame bytes in hex.
    for (const char* expected : {"RX 19200 line \"TRT 0403\"", "TX 19200 line \"0403\"",
                                 "RX 19200 frame 02 01 06 06 03", "TX 19200 frame 02 01 06 06 03"}) {
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    }
    // Every line starts with a date and a time.
    std::istringstream lines(log);
    for (std::string l; std::getline(lines, l);) {
        // A stamp shaped YYYY-MM-DD hh:mm:ss.fff has '-' at index 4, ':' at 13 and '.' at 19.
        EXPECT_EQ(l.substr(4, 1) + l.substr(13, 1) + l.substr(19, 1), "-:.") << l;
    }
    std::filesystem::remove(path);
}

} // namespace
} // namespace ostrel::sim
