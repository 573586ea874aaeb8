// The update runner's own rules, whatever front end runs it: a raw TCP line at another rate is refused
// before a byte is sent, with the words every front end shows; a slow application's late answers are
// paired with the commands they answer; a bootloader that falls silent ends the update with the reader's
// state; a Start the bootloader ignores is seen (no VER answer), and a rerun with the processor the
// bootloader names completes; an unplug, a bootloader that stops answering and one that refuses the writes
// mid-flash end with three different reasons.
#include "base/messages.h"
#include "base/result.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/hex_text.h"
#include "support/ser2net_server.h"
#include "support/temp_dir.h"
#include "update/bootloader_handover.h"
#include "update/fixed_rate_check.h"
#include "update/update_run.h"
#include "update/update_session.h"
#include "update/update_texts.h"
#include "virtual_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace ostrel {
namespace {

// A virtual reader and a link on it (its pts, or the name given), at 38400 baud.
class RunnerTest : public testing::Test {
  protected:
    bool StartReader(sim::VirtualReaderOptions options) {
        options.registerPort = false;
        options.eraseTimeScale = 0;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader_->Start(&error)) {
            ADD_FAILURE() << "virtual reader: " << error;
            return false;
        }
        return true;
    }
    bool OpenLink(const std::string& port) {
        ComSettings line;
        line.BaudRate = 38400;
        link_.SetSettings(line);
        const auto address = ParsePortAddress(port);
        if (!address || !link_.OpenComPort(*address)) {
            ADD_FAILURE() << "cannot open " << port;
            return false;
        }
        link_.StartReceiveThread();
        return true;
    }
    UpdateRequest Request(TargetProcessor target = TargetProcessor::Stm32F401) const {
        UpdateRequest request;
        request.image = MakeFirmwareImage("good.hex", test::HexImageText(6, 0xA1, 3), false);
        request.handover.applicationBaud = 38400;
        request.handover.target = target;
        return request;
    }
    // Runs request to its end, with the line borrowed as every front end borrows it.
    UpdateEnd Run(const UpdateRequest& request, UpdateCallbacks callbacks = {}) {
        std::mutex mutex;
        statuses_.clear();
        callbacks.status = [&, given = callbacks.status](int code) {
            {
                std::lock_guard lock(mutex);
                statuses_.push_back(code);
            }
            if (given) {
                given(code);
            }
        };
        return RunUpdate(link_, request, std::move(callbacks), std::stop_token()).end;
    }

    std::vector<int> statuses_; // the status codes the last Run reported, in order
    test::TempDir dir_;
    std::unique_ptr<sim::VirtualReader> reader_;
    SerialLink link_;
};

TEST_F(RunnerTest, RawTcpLineAtAnotherRateIsRefusedBeforeAnythingIsSent) {
    if (test::Ser2netServer::Program().empty()) {
        GTEST_SKIP() << test::Ser2netServer::kMissing;
    }
    ASSERT_TRUE(StartReader({}));
    test::Ser2netServer server;
    std::string error;
    ASSERT_TRUE(server.Start(reader_->PtsPath(), 38400, false, &error)) << error;
    ASSERT_TRUE(OpenLink(server.Name()));

    UpdateRequest request = Request();
    request.handover.downloadBaud = 115200;
    const UpdateEnd end = Run(request);
    EXPECT_EQ(end.outcome, UpdateOutcome::NoPortAccess);
    EXPECT_EQ(end.reader, ReaderLeft::AsItWas);
    ASSERT_TRUE(end.refusal.has_value());
    // The words of the one check, as every front end shows them.
    const auto expected = FixedRateRefusal(*ParsePortAddress(server.Name()), link_.Capabilities(), 38400,
                                           115200, "--download-baud");
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(UpdateEndMessage(end), Describe(*expected));
    EXPECT_EQ(UpdateFailure(end, "")->step, "check line");
    // Not a byte reached the reader.
    EXPECT_TRUE(reader_->Arrivals().empty());
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

TEST_F(RunnerTest, SlowApplicationsLateAnswersArePairedWithTheirCommands) {
    sim::VirtualReaderOptions options;
    options.replyDelayMs = 400; // longer than a probe's wait: its "OK" comes after the next probe went out
    ASSERT_TRUE(StartReader(options));
    ASSERT_TRUE(OpenLink(reader_->PtsPath()));
    BootloaderLink bootloader([this] { return link_.Port(); });
    HandoverOptions handover;
    handover.applicationBaud = 38400;
    const HandoverResult result = HandOverToBootloader(link_, bootloader, handover);
    bootloader.StopDownloadReadThread();
    ASSERT_TRUE(result.versionReply.has_value());
    // The answer to VER, never the late "OK" to a probe.
    EXPECT_EQ(*result.versionReply, reader_->VersionLine());
    EXPECT_EQ(result.status, HandoverStatus::Ready);
    EXPECT_TRUE(result.identity.identified);
    EXPECT_GE(result.applicationRoundTripMs, 400u);
    EXPECT_GE(result.bootloaderRoundTripMs, 400u);
    EXPECT_LT(result.bootloaderRoundTripMs, 1000u) << "measured on a quiet line";
}

TEST_F(RunnerTest, BootloaderSilentAfterIdentifyEndsWithTheReaderInItsBootloader) {
    sim::VirtualReaderOptions options;
    options.silentAfterIdentify = true;
    ASSERT_TRUE(StartReader(options));
    ASSERT_TRUE(OpenLink(reader_->PtsPath()));
    UpdateRequest request = Request();
    // Injected waits: the worker gives up after two unanswered Connects, without its long pauses.
    request.handover.waits.workerConnectAttempts = 2;
    request.handover.waits.quietPassMs = 10;
    const UpdateEnd end = Run(request);
    EXPECT_EQ(end.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(end.download, DownloadResult::ConnectFailed);
    EXPECT_EQ(end.reader, ReaderLeft::InBootloader);
    EXPECT_EQ(end.rerunTarget, TargetProcessor::Stm32F401);
    EXPECT_EQ(UpdateFailure(end, "Programming Failed")->text,
              "the bootloader stopped answering (no ACK to Connect)");
}

TEST_F(RunnerTest, IgnoredStartIsNotStartedAndTheRerunWithTheNamedProcessorCompletes) {
    sim::VirtualReaderOptions options;
    options.cpu = sim::Cpu::Stm32L452;
    options.ignoreStarts = 1;
    options.startInBootloader = true; // VER cannot name the processor: only the bootloader does
    ASSERT_TRUE(StartReader(options));
    ASSERT_TRUE(OpenLink(reader_->PtsPath()));

    UpdateRequest request = Request(TargetProcessor::Stm32L452);
    UpdateEnd end = Run(request);
    EXPECT_EQ(end.outcome, UpdateOutcome::NotStarted);
    EXPECT_EQ(end.reader, ReaderLeft::InBootloader);
    EXPECT_FALSE(end.versionAfter.has_value());
    EXPECT_EQ(end.rerunTarget, TargetProcessor::Stm32L452);
    EXPECT_EQ(UpdateEndMessage(end), kMsgNotStarted);
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kBootloader);
    // Never "Programming complete" on the way: the status stays at "Starting Application".
    EXPECT_EQ(std::count(statuses_.begin(), statuses_.end(), kStatusComplete), 0);
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(statuses_.back(), kStatusStarting);

    end = Run(Request(end.rerunTarget));
    EXPECT_EQ(end.outcome, UpdateOutcome::Complete);
    EXPECT_EQ(end.reader, ReaderLeft::NewFirmware);
    ASSERT_TRUE(end.versionAfter.has_value());
    EXPECT_EQ(*end.versionAfter, reader_->VersionLine());
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(statuses_.back(), kStatusComplete);
}

// A download that fails mid-write, and the reason every front end takes from the runner's end.
struct MidFlashCase {
    const char* label;
    bool unplug; // the plug is pulled once the writes have begun
    unsigned silentAfterWrites;
    bool nackEveryWrite;
    DownloadFault fault;
    const char* cause; // what the failure's text begins with (JSON "system", the station's reason)
};

// The borrow around an update: the line comes back at the rate it had, with its receive thread, after a
// complete update and after one stopped mid-flash (the stop asked from another thread, which does not
// wait for the worker).
TEST_F(RunnerTest, LineComesBackAtItsRateWithItsReceiveThreadAfterAnEndAndAfterAStop) {
    ASSERT_TRUE(StartReader({}));
    ASSERT_TRUE(OpenLink(reader_->PtsPath()));
    for (const bool stopMidFlash : {false, true}) {
        std::stop_source stop;
        UpdateCallbacks callbacks;
        callbacks.progress = [&](int percent) {
            if (stopMidFlash && percent > 0) {
                stop.request_stop();
            }
        };
        const UpdateRun run = RunUpdate(link_, Request(), std::move(callbacks), stop.get_token());
        EXPECT_EQ(run.end.outcome, stopMidFlash ? UpdateOutcome::Cancelled : UpdateOutcome::Complete);
        EXPECT_TRUE(run.lineGivenBack.ok()) << run.lineGivenBack.error().text;
        EXPECT_TRUE(link_.ReceiveThreadRunning());
        ComSettings line;
        ASSERT_TRUE(link_.GetCommState(line));
        EXPECT_EQ(line.BaudRate, 38400u);
    }
}

class MidFlashTest : public RunnerTest, public testing::WithParamInterface<MidFlashCase> {};

TEST_P(MidFlashTest, NamesWhatThePortAndTheBootloaderDid) {
    const MidFlashCase& c = GetParam();
    sim::VirtualReaderOptions options;
    options.silentAfterWrites = c.silentAfterWrites;
    options.nackEveryWrite = c.nackEveryWrite;
    ASSERT_TRUE(StartReader(options));
    ASSERT_TRUE(OpenLink(reader_->PtsPath()));
    UpdateRequest request = Request();
    // Injected waits: an unanswered block gives up in a second, not in eight.
    request.handover.waits.writeWaitMs = 100;
    request.handover.waits.quietPassMs = 10;
    std::atomic<bool> pulled{false};
    UpdateCallbacks callbacks;
    // The erase counts for most of the bar: a share above 0 means the writes have begun.
    callbacks.progress = [&](int percent) {
        if (c.unplug && percent > 0 && !pulled.exchange(true)) {
            reader_->Unplug(60000);
        }
    };
    const UpdateEnd end = Run(request, std::move(callbacks));

    EXPECT_EQ(end.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(end.reader, ReaderLeft::InBootloader);
    EXPECT_EQ(end.fault, c.fault);
    EXPECT_EQ(end.portLost.has_value(), c.unplug);
    const std::optional<Error> failure = UpdateFailure(end, "Programming Failed");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->text.rfind(c.cause, 0), 0u) << failure->text;
    EXPECT_EQ(failure->step, "download");
    if (c.unplug) {
        EXPECT_EQ(Headline(*failure).rfind("connection to ", 0), 0u) << Headline(*failure);
        EXPECT_EQ(UpdateEndMessage(end), Headline(*failure));
    } else {
        // The status line stays; the message says what the bootloader did.
        EXPECT_EQ(Headline(*failure), "Programming Failed");
        EXPECT_EQ(UpdateEndMessage(end).rfind(std::string("T") + (c.cause + 1), 0), 0u)
            << UpdateEndMessage(end);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidFlashTest,
    testing::Values(MidFlashCase{"Unplugged", true, 0, false, DownloadFault::Unplugged, ""},
                    MidFlashCase{"StoppedAnswering", false, 2, false, DownloadFault::StoppedAnswering,
                                 "the bootloader stopped answering (no reply to a block"},
                    MidFlashCase{"RefusedTheWrites", false, 0, true, DownloadFault::Refused,
                                 "the bootloader refused the writes"}),
    [](const testing::TestParamInfo<MidFlashCase>& row) { return std::string(row.param.label); });

} // namespace
} // namespace ostrel
