// `ostrel station` as a line runs it: virtual readers on registered ports, each paced at the line rate,
// the recipe flash (16 KiB) + setup + check version, and the results log. Faults on some readers (one
// unplugged mid-update, one whose bootloader refuses every write, one that stops answering mid-flash) must
// fail those alone, each with its own reason.
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "support/station_fixture.h"
#include "support/wait.h"
#include "virtual_reader.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <thread>

namespace ostrel {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Instrumented builds run slower and share the machine with other suites: fewer readers, same faults.
constexpr int kReaders = 4;
#else
constexpr int kReaders = 8;
#endif
// Long enough that the unplug lands mid-update (after 200 of its 1024 frames), short enough that the run
// takes about as long as the reader that stops answering needs to be given up on.
constexpr int kImageBytes = 16 * 1024;
// A hang would stop the suite: the whole run must end well within this.
constexpr int kRunLimitMs = 240000;

// An application image of kImageBytes from the start address, 16 bytes a record.
std::string ImageText() {
    return test::HexImageText(kImageBytes / 16, 5, 7);
}

class StationEndToEnd : public test::StationFixture {
  protected:
    void SetUp() override {
        if (!OstrelBuilt()) {
            GTEST_SKIP() << "ostrel is not built";
        }
        test::WriteFile(dir_.File("fw.hex"), ImageText());
        test::WriteFile(dir_.File("line.ini"), "[settings]\nton=05\ntor=10\n");
        test::WriteFile(dir_.File("line.recipe"), "; flash, set up and check every reader\n"
                                                  "[identify]\n"
                                                  "[flash]\nimage = fw.hex\ntarget = from-ver\n"
                                                  "[setup]\nsettings = line.ini\n"
                                                  "[check-version]\nimage-crc = flash\n");
    }
    sim::VirtualReader& StartReader(const std::string& name, bool nackEveryWrite,
                                    unsigned silentAfterWrites = 0) {
        sim::VirtualReaderOptions options;
        options.name = name;
        options.baudPace = true;
        options.eraseTimeScale = 0;
        options.nackEveryWrite = nackEveryWrite;
        options.silentAfterWrites = silentAfterWrites;
        options.statePath = dir_.File(name + ".state");
        return StationFixture::StartReader(options);
    }
};

TEST_F(StationEndToEnd, HealthyReadersPassAndTheThreeFaultyOnesFailWithTheirReasons) {
    constexpr int kFaulty = 3;
    std::string ports;
    for (int i = 0; i < kReaders; ++i) {
        StartReader("ttySE" + std::to_string(i), i == 1, i == 2 ? 20 : 0);
        ports += (i == 0 ? "" : ",") + std::string("ttySE") + std::to_string(i);
    }
    sim::VirtualReader& unplugged = *readers_[0];
    const std::string results = dir_.File("results.jsonl");
    test::CommandResult run;
    std::atomic<bool> done{false};
    std::thread station([&] {
        run = test::RunCommand(
            Ostrel("station " + dir_.File("line.recipe") + " --ports " + ports + " --results " + results));
        done = true;
    });
    // Pull the first reader's plug once its update is well under way (writes arriving at its bootloader).
    const bool underWay = test::WaitUntil(kRunLimitMs, [&] {
        size_t frames = 0;
        for (const auto& arrival : unplugged.Arrivals()) {
            frames += arrival.frame ? 1 : 0;
        }
        return done || frames > 200;
    });
    if (underWay && !done) {
        unplugged.Stop();
    }
    station.join();
    ASSERT_TRUE(done);

    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find(std::to_string(kReaders - kFaulty) + " of " + std::to_string(kReaders) +
                           " readers passed"),
              std::string::npos)
        << run.out;
    const auto records = test::Lines(test::ReadFile(results));
    ASSERT_EQ(records.size(), static_cast<size_t>(kReaders)) << test::ReadFile(results);
    int passed = 0;
    for (const auto& record : records) {
        ASSERT_TRUE(record.front() == '{' && record.back() == '}') << record;
        const bool pass = record.find("\"result\":\"PASS\",\"reason\":\"\"") != std::string::npos;
        passed += pass ? 1 : 0;
        if (record.find("\"port\":\"ttySE0\"") != std::string::npos) {
            EXPECT_FALSE(pass) << record;
            EXPECT_NE(record.find("\"reason\":\"flash: "), std::string::npos) << record;
            // The loss the link saw, said once, and named an unplug.
            EXPECT_NE(record.find("\"reason\":\"flash: connection to "), std::string::npos) << record;
            EXPECT_NE(record.find("(the reader was unplugged)\""), std::string::npos) << record;
            EXPECT_NE(record.find("\"cause\":\"flash/unplugged\""), std::string::npos) << record;
            EXPECT_EQ(record.find("refused the writes"), std::string::npos) << record;
            EXPECT_EQ(record.find("stopped answering"), std::string::npos) << record;
        } else if (record.find("\"port\":\"ttySE1\"") != std::string::npos) {
            // The worker's status line, then what the bootloader did.
            EXPECT_NE(record.find("\"reason\":\"flash: Programming Failed: the bootloader refused the writes "
                                  "(NACK to a block after every retry)"),
                      std::string::npos)
                << record;
            EXPECT_EQ(record.find("unplugged"), std::string::npos) << record;
        } else if (record.find("\"port\":\"ttySE2\"") != std::string::npos) {
            EXPECT_NE(record.find("\"reason\":\"flash: Programming Failed: the bootloader stopped answering "
                                  "(no reply to a block after every retry)"),
                      std::string::npos)
                << record;
            EXPECT_EQ(record.find("unplugged"), std::string::npos) << record;
        } else {
            EXPECT_TRUE(pass) << record;
            EXPECT_NE(record.find("{\"step\":\"check-version\",\"result\":\"PASS\""), std::string::npos)
                << record;
            EXPECT_NE(record.find("\"serial\":\"VR-ttySE"), std::string::npos) << record;
        }
    }
    EXPECT_EQ(passed, kReaders - kFaulty);
    // The healthy readers run the new image and kept the settings.
    for (int i = kFaulty; i < kReaders; ++i) {
        EXPECT_EQ(readers_[i]->VersionLine(), readers_[kFaulty]->VersionLine());
        EXPECT_EQ(readers_[i]->SavedConfig(), readers_[kFaulty]->SavedConfig());
    }
    EXPECT_NE(readers_[1]->VersionLine(), readers_[kFaulty]->VersionLine());
}

TEST_F(StationEndToEnd, UsageErrorsExitTwoBeforeAnyReaderIsTouched) {
    sim::VirtualReader& reader = StartReader("ttySE0", false);
    test::WriteFile(dir_.File("bad.recipe"), "[identify]\n[flsh]\nimage = fw.hex\n");
    // A recipe's bytes reach the terminal in the message: never as a command sequence.
    test::WriteFile(dir_.File("escape.recipe"), "[ident\x1b[2Jify]\n");
    const std::string good = dir_.File("line.recipe");
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {"station " + dir_.File("bad.recipe") + " --ports ttySE0", "bad.recipe:2: unknown step [flsh]"},
        {"station " + good, "either --ports"},
        {"station " + good + " --ports ttySE0 --results out.txt", "--results must end in .csv"},
        {"station " + good + " --ports ttySE0,ttySE0", "names a port twice"},
        {"station " + good + " --ports ttySE0 --jobs 0", "--jobs"},
        {"station " + dir_.File("escape.recipe") + " --ports ttySE0", "unknown step [ident\\x1B[2jify]"},
        {"station " + good + " --clear-failures ttySE0",
         "--clear-failures clears the counts and runs nothing"},
        // The spool pushed into the store it stands in for would read and write one file.
        {"station " + good + " --ports ttySE0 --results " + dir_.File("r.jsonl") + " --spool " +
             dir_.File("r.jsonl"),
         "the spool must be another file"},
        {"station " + good + " --ports ttySE0 --results " + dir_.File("r.jsonl") + " --spool " + dir_.Path() +
             "/./r.jsonl",
         "the spool must be another file"},
    };
    for (const auto& c : cases) {
        const auto r = test::RunCommand(Ostrel(c.args));
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_TRUE(reader.ReceivedLines().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.File("r.jsonl")));
}

// A position locked by its failures in a row is unlocked from the command line, by its port through the
// positions file or by its number; the closing lines of the run that met the lock name that command.
TEST_F(StationEndToEnd, ClearFailuresUnlocksAPositionByItsPortOrItsNumber) {
    StartReader("ttySE1", false).SetTagPresent(false); // every tag write fails
    const auto InDir = [this](const std::string& args) {
        return test::RunCommand("cd " + dir_.Path() + " && " + Ostrel(args));
    };
    test::WriteFile(dir_.File("tag.recipe"),
                    "[station]\nmax-failures = 1\n[program-tag]\ndata = A\ntype = 4305\n");
    test::WriteFile(dir_.File("hub.txt"), "ttySE1 = 7\n");
    const std::string run =
        "station " + dir_.File("tag.recipe") + " --ports ttySE1 --positions hub.txt --station L3";
    EXPECT_EQ(InDir(run).status, 1);
    const auto locked = InDir(run);
    EXPECT_EQ(locked.status, 1) << locked.out;
    EXPECT_NE(locked.out.find("locked: 1 failed runs in a row at #7 (max-failures = 1)"), std::string::npos)
        << locked.out;
    EXPECT_NE(
        locked.out.find("\n  ostrel station --clear-failures ttySE1 --positions hub.txt --station L3\n"),
        std::string::npos)
        << locked.out;

    // Counted per station: another station's socket 7 has nothing to clear.
    const auto other = InDir("station --clear-failures '#7' --station L4");
    EXPECT_EQ(other.status, 0) << other.out;
    EXPECT_NE(other.out.find("#7: no failures to clear"), std::string::npos) << other.out;
    const auto cleared = InDir("station --clear-failures ttySE1 --positions hub.txt --station L3");
    EXPECT_EQ(cleared.status, 0) << cleared.out;
    EXPECT_NE(cleared.out.find("#7 (ttySE1): cleared after 1 failed runs in a row"), std::string::npos)
        << cleared.out;
    // Unlocked: the reader is run again (and fails on its own account).
    const auto again = InDir(run);
    EXPECT_NE(again.out.find("program-tag:"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("locked:"), std::string::npos) << again.out;
}

} // namespace
} // namespace ostrel
