// The update session without a dialog, against the virtual reader: its reports and outcome, the ends
// before the worker starts, a stop while it writes or while it hands over, and two sessions on two
// ports at once. No text is looked at: the outcome alone says how an update ended.
#include "platform/ticks.h"
#include "serial/serial_link.h"
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "update/bootloader_frame.h"
#include "update/hex_image.h"
#include "update/update_session.h"
#include "virtual_reader.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex32(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// One port of a station: a virtual reader, the link on it and a session, with everything the session
// reported.
class Station {
  public:
    explicit Station(sim::Cpu cpu, bool startInBootloader = false) {
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.eraseTimeScale = 0;
        options.cpu = cpu;
        options.startInBootloader = startInBootloader;
        reader_ = std::make_unique<sim::VirtualReader>(options);
    }

    bool Open() {
        std::string error;
        if (!reader_->Start(&error)) {
            ADD_FAILURE() << "virtual reader: " << error;
            return false;
        }
        ComSettings line;
        line.BaudRate = 38400;
        link_.SetSettings(line);
        if (!link_.OpenComPort(reader_->PtsPath())) {
            ADD_FAILURE() << "cannot open " << reader_->PtsPath();
            return false;
        }
        link_.StartReceiveThread();
        return true;
    }

    // Starts the session; the worker's reports are recorded as they come.
    std::optional<UpdateEnd> Start(const UpdateRequest& request) {
        UpdateCallbacks callbacks;
        const auto caller = std::this_thread::get_id();
        callbacks.handingOver = [this] { Record("handing over"); };
        callbacks.connected = [this](uint32_t) { Record("connected"); };
        callbacks.progress = [this, caller](int percent) {
            std::lock_guard lock(mutex_);
            lastPercent_ = percent;
            onCaller_ = onCaller_ || std::this_thread::get_id() == caller;
        };
        callbacks.status = [this, caller](int code) {
            std::lock_guard lock(mutex_);
            statuses_.push_back(code);
            onCaller_ = onCaller_ || std::this_thread::get_id() == caller;
        };
        callbacks.ended = [this](const UpdateEnd& end) {
            std::lock_guard lock(mutex_);
            events_.push_back("ended");
            end_ = end;
            cv_.notify_all();
        };
        return session_.Start(request, std::move(callbacks));
    }

    // Waits for the worker's end (nothing when it did not come within limitMs).
    std::optional<UpdateEnd> WaitForEnd(int limitMs = 60000) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return end_.has_value(); });
        return end_;
    }

    // A request with the file read as the front ends read it; no image when it cannot be read.
    UpdateRequest Request(const std::string& image, TargetProcessor target) const {
        UpdateRequest request;
        if (auto read = ReadFirmwareImage(image, false)) {
            request.image = *read;
        }
        request.handover.target = target;
        return request;
    }

    std::vector<int> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int LastPercent() const {
        std::lock_guard lock(mutex_);
        return lastPercent_;
    }
    bool ReportedOnCaller() const {
        std::lock_guard lock(mutex_);
        return onCaller_;
    }

    sim::VirtualReader& Reader() { return *reader_; }
    UpdateSession& Session() { return session_; }

  private:
    void Record(const char* event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }

    std::unique_ptr<sim::VirtualReader> reader_;
    SerialLink link_;
    UpdateSession session_{link_};
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<int> statuses_;
    std::vector<std::string> events_;
    int lastPercent_ = -1;
    bool onCaller_ = false;
    std::optional<UpdateEnd> end_;
};

class UpdateSessionTest : public testing::Test {
  protected:
    std::string WriteImage(const std::string& name, const std::string& text) {
        const std::string path = dir_.File(name);
        test::WriteFile(path, text);
        return path;
    }
    test::TempDir dir_;
};

TEST_F(UpdateSessionTest, CompletesAndReportsFromTheWorkerThread) {
    Station station(sim::Cpu::Stm32F401);
    ASSERT_TRUE(station.Open());
    const std::string text = test::HexImageText(40, 0x21, 5);
    const uint32_t crc = ParseHexImage(text, false, TargetProcessor::Stm32F401).crc;

    ASSERT_EQ(station.Start(station.Request(WriteImage("a.hex", text), TargetProcessor::Stm32F401)),
              std::nullopt);
    EXPECT_TRUE(station.Session().Running());
    const auto end = station.WaitForEnd();
    ASSERT_TRUE(end.has_value());
    station.Session().Stop();

    EXPECT_EQ(end->outcome, UpdateOutcome::Complete);
    EXPECT_EQ(end->download, DownloadResult::Complete);
    EXPECT_TRUE(end->lineRestored);
    EXPECT_EQ(end->reader, ReaderLeft::NewFirmware);
    EXPECT_EQ(end->image.crc, crc);
    EXPECT_EQ(station.Session().Image().crc, crc);
    EXPECT_EQ(station.Session().Image().blocks, 41u); // 39 data blocks, the held-back block and the trailer
    EXPECT_FALSE(station.Session().Running());
    EXPECT_EQ(station.Events(), (std::vector<std::string>{"handing over", "connected", "ended"}));
    const auto statuses = station.Statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), kStatusWaiting);
    EXPECT_EQ(statuses.back(), kStatusComplete);
    EXPECT_EQ(station.LastPercent(), 100);
    EXPECT_FALSE(station.ReportedOnCaller());
    // What the hand-over learnt on the way.
    const HandoverResult& handover = station.Session().Handover();
    ASSERT_TRUE(handover.versionReply.has_value());
    EXPECT_FALSE(handover.versionReply->empty());
    EXPECT_TRUE(handover.identity.identified);
    EXPECT_EQ(station.Reader().Mode(), sim::ReaderMode::kApplication);
    EXPECT_NE(station.Reader().VersionLine().find(Hex32(crc)), std::string::npos);
}

// The bar ends at 100 whatever the image's size: block counts whose share of the total falls on a
// progress step were once followed by a last, lower share.
class CompleteAtAnySize : public UpdateSessionTest, public testing::WithParamInterface<int> {};

TEST_P(CompleteAtAnySize, LastPercentIsAHundred) {
    Station station(sim::Cpu::Stm32F401);
    ASSERT_TRUE(station.Open());
    const std::string text = test::HexImageText(GetParam(), 0x21, 5);
    ASSERT_EQ(station.Start(station.Request(WriteImage("a.hex", text), TargetProcessor::Stm32F401)),
              std::nullopt);
    const auto end = station.WaitForEnd();
    ASSERT_TRUE(end.has_value());
    station.Session().Stop();
    EXPECT_EQ(end->outcome, UpdateOutcome::Complete);
    EXPECT_EQ(station.LastPercent(), 100);
}

// Two neighbouring sizes: one of them has an even block count, which falls on the step.
INSTANTIATE_TEST_SUITE_P(Records, CompleteAtAnySize, testing::Values(40, 41),
                         [](const testing::TestParamInfo<int>& row) {
                             return "Records" + std::to_string(row.param);
                         });

TEST_F(UpdateSessionTest, TwoSessionsOnTwoPortsAtOnce) {
    Station f401(sim::Cpu::Stm32F401);
    Station l452(sim::Cpu::Stm32L452);
    ASSERT_TRUE(f401.Open());
    ASSERT_TRUE(l452.Open());
    const std::string textA = test::HexImageText(60, 0x11, 3);
    const std::string textB = test::HexImageText(60, 0x77, 9);
    const std::string fileA = WriteImage("a.hex", textA);
    const std::string fileB = WriteImage("b.hex", textB);

    std::optional<UpdateEnd> earlyA;
    std::optional<UpdateEnd> earlyB;
    std::thread a([&] { earlyA = f401.Start(f401.Request(fileA, TargetProcessor::Stm32F401)); });
    std::thread b([&] { earlyB = l452.Start(l452.Request(fileB, TargetProcessor::Stm32L452)); });
    a.join();
    b.join();
    ASSERT_EQ(earlyA, std::nullopt);
    ASSERT_EQ(earlyB, std::nullopt);
    const auto endA = f401.WaitForEnd();
    const auto endB = l452.WaitForEnd();
    f401.Session().Stop();
    l452.Session().Stop();

    ASSERT_TRUE(endA && endB);
    EXPECT_EQ(endA->outcome, UpdateOutcome::Complete);
    EXPECT_EQ(endB->outcome, UpdateOutcome::Complete);
    EXPECT_NE(
        f401.Reader().VersionLine().find(Hex32(ParseHexImage(textA, false, TargetProcessor::Stm32F401).crc)),
        std::string::npos);
    EXPECT_NE(
        l452.Reader().VersionLine().find(Hex32(ParseHexImage(textB, false, TargetProcessor::Stm32L452).crc)),
        std::string::npos);
}

TEST_F(UpdateSessionTest, StopWhileWritingEndsCancelledAndSendsNothingMore) {
    Station station(sim::Cpu::Stm32F401);
    ASSERT_TRUE(station.Open());
    ASSERT_EQ(station.Start(station.Request(WriteImage("big.hex", test::HexImageText(1500, 3, 1)),
                                            TargetProcessor::Stm32F401)),
              std::nullopt);
    const uint64_t limit = GetTickCount64() + 30000;
    while (station.LastPercent() < 20 && GetTickCount64() < limit) {
        Sleep(5);
    }
    ASSERT_GE(station.LastPercent(), 20);
    station.Session().Stop();

    // The end has come by the time Stop returns.
    const auto end = station.WaitForEnd(0);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->outcome, UpdateOutcome::Cancelled);
    EXPECT_EQ(end->download, DownloadResult::Stopped);
    EXPECT_EQ(end->reader, ReaderLeft::InBootloader);
    const size_t frames = station.Reader().Arrivals().size();
    Sleep(300);
    EXPECT_EQ(station.Reader().Arrivals().size(), frames);
    EXPECT_EQ(station.Reader().Mode(), sim::ReaderMode::kBootloader);
}

struct EarlyEndCase {
    const char* name;
    sim::Cpu cpu;
    bool startInBootloader;
    enum { Missing, Directory, Image, Binary, LowerCase, Overlap } file;
    UpdateOutcome outcome;
    bool readerTouched;   // anything reached the reader
    ReaderLeft reader;    // where the session says it left the reader
    HexParseResult parse; // the image check's result
    size_t line;          // and its line
};

class EarlyEnd : public UpdateSessionTest, public testing::WithParamInterface<EarlyEndCase> {};

TEST_P(EarlyEnd, EndsBeforeTheWorkerWithoutErasing) {
    const EarlyEndCase& c = GetParam();
    Station station(c.cpu, c.startInBootloader);
    ASSERT_TRUE(station.Open());
    std::string path = dir_.File("none.hex");
    const std::string good = test::HexImageText(4, 1, 1);
    switch (c.file) {
    case EarlyEndCase::Missing:
        break;
    case EarlyEndCase::Directory:
        path = dir_.Path();
        break;
    case EarlyEndCase::Image:
        path = WriteImage("a.hex", good);
        break;
    case EarlyEndCase::Binary:
        path = WriteImage("a.bin", std::string("\x7F"
                                               "ELF\x02\x01\x01\0\0\0:\x10\xFF",
                                               14));
        break;
    case EarlyEndCase::LowerCase: {
        // The third line (the second data record) in lower case.
        std::string text = good;
        size_t at = 0;
        for (int n = 0; n < 2; ++n) {
            at = text.find('\n', at) + 1;
        }
        for (size_t i = at; text[i] != '\n'; ++i) {
            text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
        path = WriteImage("a.hex", text);
        break;
    }
    case EarlyEndCase::Overlap:
        path = WriteImage("a.hex", test::HexImageText(4, 1, 1, test::HexRecord(0, 0x0018, Bytes(16, 0x55))));
        break;
    }
    bool handedOver = false;
    UpdateCallbacks callbacks;
    callbacks.handingOver = [&] { handedOver = true; };
    UpdateRequest request = station.Request(path, TargetProcessor::Stm32F401);
    const auto end = station.Session().Start(request, callbacks);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->outcome, c.outcome);
    EXPECT_EQ(end->reader, c.reader);
    // A file that cannot be read is refused by the front end's read (its step, file and reason); the
    // session, given no image, still refuses before the reader hears anything.
    if (c.outcome == UpdateOutcome::CannotOpenFile) {
        const auto read = ReadFirmwareImage(path, false);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().step, kStepReadImage);
        EXPECT_EQ(read.error().subject, path);
        EXPECT_NE(read.error().code, 0);
    } else {
        EXPECT_EQ(end->image.path, path);
    }
    EXPECT_EQ(end->image.opened, c.outcome != UpdateOutcome::CannotOpenFile);
    EXPECT_EQ(end->image.opened, end->image.error.empty()) << end->image.error;
    if (end->image.opened) {
        EXPECT_EQ(end->image.result, c.parse);
        EXPECT_EQ(end->image.line, c.line);
    }
    EXPECT_FALSE(station.Session().Running());
    EXPECT_FALSE(station.Session().Link().ReadThreadRunning());
    Sleep(100);
    const auto arrivals = station.Reader().Arrivals();
    EXPECT_EQ(!arrivals.empty(), c.readerTouched);
    for (const auto& a : arrivals) {
        EXPECT_FALSE(a.frame && a.code == kCmdErase) << "erase sent";
        EXPECT_FALSE(!a.frame && a.line.rfind("FLASH", 0) == 0) << "FLASH sent";
    }
    // Told to leave its application only where it was told FLASH or found in its bootloader.
    EXPECT_EQ(handedOver, c.reader == ReaderLeft::InBootloader);
    const bool inBootloader = station.Reader().Mode() == sim::ReaderMode::kBootloader;
    EXPECT_EQ(inBootloader, c.startInBootloader);
}

using Outcome = UpdateOutcome;
using Left = ReaderLeft;
using Parse = HexParseResult;
constexpr sim::Cpu F401 = sim::Cpu::Stm32F401;
constexpr sim::Cpu L452 = sim::Cpu::Stm32L452;

INSTANTIATE_TEST_SUITE_P(
    Session, EarlyEnd,
    testing::Values(EarlyEndCase{"MissingFile", F401, false, EarlyEndCase::Missing, Outcome::CannotOpenFile,
                                 false, Left::AsItWas, Parse::Incomplete, 0},
                    EarlyEndCase{"DirectoryForFile", F401, false, EarlyEndCase::Directory,
                                 Outcome::CannotOpenFile, false, Left::AsItWas, Parse::Incomplete, 0},
                    EarlyEndCase{"BinaryFile", F401, false, EarlyEndCase::Binary, Outcome::ImageRejected,
                                 false, Left::AsItWas, Parse::FormatError, 1},
                    EarlyEndCase{"LowerCaseRecord", F401, false, EarlyEndCase::LowerCase,
                                 Outcome::ImageRejected, false, Left::AsItWas, Parse::FormatError, 3},
                    EarlyEndCase{"OverlappingRecord", F401, false, EarlyEndCase::Overlap,
                                 Outcome::ImageRejected, false, Left::AsItWas, Parse::Overlap, 6},
                    EarlyEndCase{"BadFileForReaderInBootloader", F401, true, EarlyEndCase::LowerCase,
                                 Outcome::ImageRejected, false, Left::AsItWas, Parse::FormatError, 3},
                    EarlyEndCase{"VerNamesTheOtherProcessor", L452, false, EarlyEndCase::Image,
                                 Outcome::WrongTargetFromVersion, true, Left::AsItWas, Parse::Complete, 0},
                    EarlyEndCase{"OtherProcessorsBootloader", L452, true, EarlyEndCase::Image,
                                 Outcome::WrongTarget, true, Left::InBootloader, Parse::Complete, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UpdateSession, StopFromAnotherThreadCancelsTheHandOver) {
    test::PtyPeer peer; // nobody answers: the hand-over would try Connect for seconds
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    test::TempDir dir;
    test::WriteFile(dir.File("a.hex"), test::HexImageText(4, 1, 1));
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(peer.SlavePath()));
    UpdateSession session(link);
    UpdateRequest request;
    request.image = ReadFirmwareImage(dir.File("a.hex"), false).value();

    std::optional<UpdateEnd> end;
    bool ended = false;
    UpdateCallbacks callbacks;
    callbacks.ended = [&](const UpdateEnd&) { ended = true; };
    std::thread starter([&] { end = session.Start(request, callbacks); });
    const uint64_t limit = GetTickCount64() + 5000;
    while (!session.Running() && GetTickCount64() < limit) {
        Sleep(1);
    }
    Sleep(300);
    session.Stop();
    starter.join();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->outcome, UpdateOutcome::Cancelled);
    EXPECT_FALSE(ended);
    EXPECT_FALSE(session.Running());
    EXPECT_FALSE(session.Link().ReadThreadRunning());
}

} // namespace
} // namespace ostrel
