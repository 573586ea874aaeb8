// `ostrel station` interrupted: with --watch, virtual readers plugged in one after another are each run
// once as they appear, one that vanishes mid-recipe is recorded as failed, and SIGTERM ends the watch
// with the records written; Ctrl-C in the middle of a run stops it and keeps the finished records.
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "support/station_fixture.h"
#include "support/wait.h"
#include "update/bootloader_frame.h"
#include "virtual_reader.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <thread>

namespace ostrel {
namespace {

// A hang would stop the suite: every wait below ends by this.
constexpr int kLimitMs = 180000;

// An application image of 4 KiB from the start address, 16 bytes a record: at the paced line rate its
// 256 frames take seconds, ample time for a reader to vanish or a stop to come while blocks are written.
std::string ImageText() {
    return test::HexImageText(4 * 1024 / 16, 5, 7);
}

size_t LineCount(const std::string& text) {
    size_t lines = 0;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

class StationWatch : public test::StationFixture {
  protected:
    void SetUp() override {
        if (!OstrelBuilt()) {
            GTEST_SKIP() << "ostrel is not built";
        }
        test::WriteFile(dir_.File("fw.hex"), ImageText());
        test::WriteFile(dir_.File("line.ini"), "[settings]\nton=05\n");
        test::WriteFile(dir_.File("line.recipe"), "[flash]\nimage = fw.hex\n[setup]\nsettings = line.ini\n"
                                                  "[check-version]\nimage-crc = flash\n");
    }
    sim::VirtualReader& Plug(const std::string& name) {
        sim::VirtualReaderOptions options;
        options.name = name;
        options.baudPace = true;
        return StartReader(options);
    }
    // Waits until the results log holds count records.
    bool WaitForRecords(size_t count) {
        return test::WaitUntil(kLimitMs, [&] {
            return std::filesystem::exists(Results()) && LineCount(test::ReadFile(Results())) >= count;
        });
    }
    std::string Results() const { return dir_.File("results.jsonl"); }
};

TEST_F(StationWatch, RunsEachReaderOnceAsItIsPluggedInAndRecordsOneThatVanishes) {
    const std::string pidFile = dir_.File("station.pid");
    test::CommandResult run;
    std::atomic<bool> done{false};
    std::thread station([&] {
        run = test::RunCommand(Ostrel("station " + dir_.File("line.recipe") + " --all --watch --results " +
                                      Results() + " & echo $! > " + pidFile + "; wait $!"));
        done = true;
    });
    // The watch is up once it says so; a reader plugged in before that would be found at the start too.
    Plug("ttySW0");
    ASSERT_TRUE(WaitForRecords(1));
    Plug("ttySW1");
    ASSERT_TRUE(WaitForRecords(2));
    // The third vanishes in the middle of its update.
    sim::VirtualReader& vanishing = Plug("ttySW2");
    test::WaitUntil(kLimitMs, [&] { return vanishing.Mode() == sim::ReaderMode::kBootloader; });
    // Gone once blocks are being written.
    test::WaitUntil(kLimitMs, [&] {
        for (const auto& a : vanishing.Arrivals()) {
            if (a.frame && (a.code == kCmdWriteText || a.code == kCmdWriteBinary)) {
                return true;
            }
        }
        return false;
    });
    vanishing.Stop();
    ASSERT_TRUE(WaitForRecords(3));
    // Nothing is run twice: a while later the log still holds three records.
    EXPECT_TRUE(test::HoldsFor(1500, [&] { return LineCount(test::ReadFile(Results())) == 3; }));
    const std::string pid = test::ReadFile(pidFile);
    ASSERT_FALSE(pid.empty());
    ::kill(std::stoi(pid), SIGTERM);
    station.join();
    ASSERT_TRUE(done);

    const std::string log = test::ReadFile(Results());
    ASSERT_EQ(LineCount(log), 3u) << log;
    std::istringstream in(log);
    std::string line;
    for (const char* port : {"ttySW0", "ttySW1"}) {
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_NE(line.find(std::string("\"port\":\"") + port + "\""), std::string::npos) << line;
        EXPECT_NE(line.find("\"result\":\"PASS\""), std::string::npos) << line;
    }
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_NE(line.find("\"port\":\"ttySW2\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"result\":\"FAIL\",\"reason\":\"flash: "), std::string::npos) << line;
    EXPECT_NE(line.find("(the reader was unplugged)"), std::string::npos) << line;
    // Failed readers make the exit status 1; the output says each can be unplugged.
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("ttySW0     PASS"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("can be unplugged"), std::string::npos) << run.out;
}

TEST_F(StationWatch, CtrlCStopsTheRunningReaderAndKeepsTheFinishedRecord) {
    sim::VirtualReader& first = Plug("ttySW0");
    sim::VirtualReader& second = Plug("ttySW1");
    const std::string pidFile = dir_.File("station.pid");
    test::CommandResult run;
    std::thread station([&] {
        // One job at a time: the first reader finishes before the second starts.
        run = test::RunCommand(Ostrel("station " + dir_.File("line.recipe") +
                                      " --ports ttySW0,ttySW1 --jobs 1 --results " + Results() +
                                      " 2>&1 & echo $! > " + pidFile + "; wait $!"));
    });
    ASSERT_TRUE(WaitForRecords(1));
    // The jobs take the readers in no fixed order: the finished one runs its application again, so the
    // one that enters its bootloader now is the one still running.
    test::WaitUntil(kLimitMs, [&] {
        return first.Mode() == sim::ReaderMode::kBootloader || second.Mode() == sim::ReaderMode::kBootloader;
    });
    ::kill(std::stoi(test::ReadFile(pidFile)), SIGINT);
    station.join();

    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("Stopping"), std::string::npos) << run.out;
    const std::string log = test::ReadFile(Results());
    ASSERT_EQ(LineCount(log), 2u) << log;
    EXPECT_NE(log.find("\"port\":\"ttySW0\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"result\":\"PASS\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"port\":\"ttySW1\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"reason\":\"flash: cancelled\""), std::string::npos) << log;
}

} // namespace
} // namespace ostrel
