// The update session without a dialog, against the virtual reader: its reports and outcome, the ends
// before the worker starts, a stop while it writes or while it hands over, and two sessions on two
// ports at once. No text is looked at: the outcome alone says how an update ended.
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "support/test_clock.h"
#include "support/wait.h"
#include "update/bootloader_frame.h"
#include "update/hex_image.h"
#include "update/session_station.h"
#include "update/update_texts.h"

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

TEST_F(UpdateSessionTest, CompletesAndReportsFromTheWorkerThread) {
    Station station(sim::Cpu::Stm32F401);
    ASSERT_TRUE(station.Open());
    const std::string text = test::HexImageText(40, 0x21, 5);
    const uint32_t crc = ParseHexImage(text, false, TargetProcessor::Stm32F401).crc;

    station.Start(station.Request(WriteImage("a.hex", text), TargetProcessor::Stm32F401));
    const auto end = station.WaitForEnd();
    ASSERT_TRUE(end.has_value());
    station.Session().Stop();

    EXPECT_EQ(end->outcome, UpdateOutcome::Complete);
    EXPECT_EQ(end->download, DownloadResult::Complete);
    EXPECT_FALSE(end->lineError.has_value());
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
    station.Start(station.Request(WriteImage("a.hex", text), TargetProcessor::Stm32F401));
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

    std::thread a([&] { f401.Start(f401.Request(fileA, TargetProcessor::Stm32F401)); });
    std::thread b([&] { l452.Start(l452.Request(fileB, TargetProcessor::Stm32L452)); });
    a.join();
    b.join();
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
    station.Start(
        station.Request(WriteImage("big.hex", test::HexImageText(1500, 3, 1)), TargetProcessor::Stm32F401));
    test::WaitUntil(30000, [&] { return station.LastPercent() >= 20; });
    ASSERT_GE(station.LastPercent(), 20);
    station.Session().Stop();

    // The end has come by the time Stop returns.
    const auto end = station.WaitForEnd(0);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->outcome, UpdateOutcome::Cancelled);
    EXPECT_EQ(end->download, DownloadResult::Stopped);
    EXPECT_EQ(end->reader, ReaderLeft::InBootloader);
    const size_t frames = station.Reader().Arrivals().size();
    EXPECT_TRUE(test::HoldsFor(300, [&] { return station.Reader().Arrivals().size() == frames; }));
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
    std::optional<UpdateEnd> end;
    UpdateCallbacks callbacks;
    callbacks.handingOver = [&] { handedOver = true; };
    callbacks.ended = [&](const UpdateEnd& how) { end = how; };
    UpdateRequest request = station.Request(path, TargetProcessor::Stm32F401);
    station.Session().Start(request, callbacks);
    // The end came before Start returned, on this thread.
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
    }
    // The session names the file either way: from the image, or from the read's failure.
    EXPECT_EQ(end->image.path, path);
    EXPECT_EQ(end->image.opened(), c.outcome != UpdateOutcome::CannotOpenFile);
    if (!end->image.opened()) {
        // The read's own failure, its errno kept.
        EXPECT_EQ(end->image.unreadable->step, kStepReadImage);
        EXPECT_NE(end->image.unreadable->code, 0);
        const std::optional<Error> failure = UpdateFailure(*end, {});
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->code, end->image.unreadable->code);
        EXPECT_EQ(failure->subject, path);
    }
    if (end->image.opened()) {
        EXPECT_EQ(end->image.result, c.parse);
        EXPECT_EQ(end->image.line, c.line);
    }
    EXPECT_FALSE(station.Session().Running());
    EXPECT_FALSE(station.Session().Link().ReadThreadRunning());
    // Whatever was sent has arrived: nothing more comes.
    const size_t sent = station.Reader().Arrivals().size();
    test::HoldsFor(100, [&] { return station.Reader().Arrivals().size() == sent; });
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
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    UpdateSession session(link);
    UpdateRequest request;
    request.image = ReadFirmwareImage(dir.File("a.hex"), false).value();

    std::optional<UpdateEnd> end;
    int ended = 0;
    UpdateCallbacks callbacks;
    callbacks.ended = [&](const UpdateEnd& how) {
        ++ended;
        end = how;
    };
    std::thread starter([&] { session.Start(request, callbacks); });
    // Stopped once the hand-over is under way: its first probe has gone out.
    test::WaitUntil(5000, [&] { return session.Running(); });
    EXPECT_FALSE(peer.Read(test::kWaitLimitMs, "\r").empty());
    session.Stop();
    starter.join();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->outcome, UpdateOutcome::Cancelled);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(session.Running());
    EXPECT_FALSE(session.Link().ReadThreadRunning());
}

} // namespace
} // namespace ostrel
