// `ostrel station` on readers in the states a line finds them in: one waiting in its bootloader after a
// broken update (a recipe without [flash] says so and leaves it; the documented recipe finishes it), a
// device that is no reader (left alone after one probe), a reader streaming tag reads (its VER reply is
// still found), and a results log that cannot be written (refused before any reader hears a byte).
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "support/station_fixture.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

constexpr int kImageRecords = 256; // 4 KiB: the update is short, the hand-over is what matters here

// The JSON string value of key in a one-line record ("" when missing or not a string).
std::string Field(const std::string& record, const std::string& key) {
    const std::string mark = "\"" + key + "\":\"";
    const size_t at = record.find(mark);
    if (at == std::string::npos) {
        return {};
    }
    std::string value;
    for (size_t i = at + mark.size(); i < record.size() && record[i] != '"'; ++i) {
        value += record[i] == '\\' && i + 1 < record.size() ? record[++i] : record[i];
    }
    return value;
}

std::string RecordOf(const std::vector<std::string>& records, const std::string& port) {
    for (const auto& record : records) {
        if (Field(record, "port") == port) {
            return record;
        }
    }
    return {};
}

class StationRecovery : public test::StationFixture {
  protected:
    void SetUp() override {
        if (!OstrelBuilt()) {
            GTEST_SKIP() << "ostrel is not built";
        }
        test::WriteFile(dir_.File("fw.hex"), test::HexImageText(kImageRecords, 5, 7));
        // The documented recipe: identify, flash from VER, check the CRC.
        test::WriteFile(dir_.File("line.recipe"), "[station]\noperator = J. Doe\nlot = L-7\n"
                                                  "[identify]\n"
                                                  "[flash]\nimage = fw.hex\ntarget = from-ver\n"
                                                  "[check-version]\nimage-crc = flash\n");
        test::WriteFile(dir_.File("check.recipe"), "[identify]\n[check-version]\ncontains = IMAGE\n");
    }
    sim::VirtualReader& StartReader(const std::string& name, bool inBootloader, double tagReadsPerSecond = 0,
                                    unsigned replyDelayMs = 0) {
        sim::VirtualReaderOptions options;
        options.replyDelayMs = replyDelayMs;
        options.name = name;
        options.eraseTimeScale = 0;
        options.startInBootloader = inBootloader;
        options.tagReadsPerSecond = tagReadsPerSecond;
        options.statePath = dir_.File(name + ".state");
        return StationFixture::StartReader(options);
    }
    test::CommandResult Station(const std::string& args) const {
        return test::RunCommand(Ostrel("station " + args));
    }
};

TEST_F(StationRecovery, AReaderInItsBootloaderIsNamedAsSuchThenFinishedByTheDocumentedRecipe) {
    sim::VirtualReader& stuck = StartReader("ttyRC1", true);
    StartReader("ttyRC2", false);
    const std::string results = dir_.File("results.jsonl");

    // A recipe without [flash]: the reader is told apart from a dead one and left in its bootloader.
    const auto checkRun = Station(dir_.File("check.recipe") + " --ports ttyRC1,ttyRC2 --results " + results);
    EXPECT_EQ(checkRun.status, 1) << checkRun.out;
    auto records = test::Lines(test::ReadFile(results));
    ASSERT_EQ(records.size(), 2u) << checkRun.out;
    std::string record = RecordOf(records, "ttyRC1");
    EXPECT_EQ(Field(record, "reason"), "identify: in bootloader: run a recipe with [flash]") << record;
    EXPECT_EQ(Field(record, "reader_left"), "bootloader") << record;
    EXPECT_EQ(Field(record, "ver_after"), "") << record;
    EXPECT_NE(checkRun.out.find("left in its bootloader"), std::string::npos) << checkRun.out;
    EXPECT_EQ(stuck.Mode(), sim::ReaderMode::kBootloader);
    record = RecordOf(records, "ttyRC2");
    EXPECT_EQ(Field(record, "result"), "PASS") << record;
    EXPECT_EQ(Field(record, "reader_left"), "application") << record;

    // The documented recipe finishes it, with the processor its bootloader names.
    const auto flashRun = Station(dir_.File("line.recipe") + " --ports ttyRC1 --results " + results);
    EXPECT_EQ(flashRun.status, 0) << flashRun.out;
    records = test::Lines(test::ReadFile(results));
    ASSERT_EQ(records.size(), 3u) << flashRun.out;
    record = records.back();
    EXPECT_EQ(Field(record, "result"), "PASS") << record;
    EXPECT_EQ(Field(record, "reader_left"), "application") << record;
    EXPECT_EQ(Field(record, "ver_before"), "") << record;
    EXPECT_EQ(Field(record, "ver_after"), stuck.VersionLine()) << record;
    EXPECT_EQ(Field(record, "operator"), "J. Doe") << record;
    EXPECT_EQ(Field(record, "lot"), "L-7") << record;
    EXPECT_EQ(Field(record, "image_sha256").size(), 64u) << record;
    EXPECT_FALSE(Field(record, "end").empty()) << record;
    EXPECT_EQ(stuck.Mode(), sim::ReaderMode::kApplication);
}

TEST_F(StationRecovery, ADeviceThatIsNoReaderIsLeftAloneAfterOneProbe) {
    test::PtyPeer other;
    ASSERT_TRUE(other.Ok());
    const std::string results = dir_.File("results.jsonl");
    const auto run =
        Station(dir_.File("check.recipe") + " --ports " + other.SlavePath() + " --results " + results);
    EXPECT_EQ(run.status, 1) << run.out;
    const std::string record = test::ReadFile(results);
    EXPECT_EQ(Field(record, "reason"),
              "identify: not a reader: no answer to VER nor to the bootloader's Connect")
        << record;
    EXPECT_EQ(Field(record, "reader_left"), "unknown") << record;
    // One VER, then the bootloader's Connect frames, then nothing: no VER at the end.
    const std::string heard = other.Read(200);
    EXPECT_EQ(heard.find("VER\r"), heard.rfind("VER\r")) << heard;
    EXPECT_EQ(heard.rfind("VER\r"), 0u) << heard;
}

TEST_F(StationRecovery, AReaderStreamingTagReadsHasItsVersionRecorded) {
    constexpr double kTagReadsPerSecond = 1000;
    sim::VirtualReader& reader = StartReader("ttyRC3", false, kTagReadsPerSecond);
    const std::string results = dir_.File("results.jsonl");
    const auto run = Station(dir_.File("check.recipe") + " --ports ttyRC3 --results " + results);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string record = test::ReadFile(results);
    EXPECT_EQ(Field(record, "ver_before"), reader.VersionLine()) << record;
    EXPECT_EQ(Field(record, "ver_after"), reader.VersionLine()) << record;
}

// VER's reply coming after the station stopped waiting for it: the record never takes it for the reply
// to a later question.
TEST_F(StationRecovery, ALateReplyToVerIsNotRecordedAsTheVersionAfter) {
    constexpr unsigned kLateMs = 2000; // past the station's wait for VER
    StartReader("ttyRC7", false, 0, kLateMs);
    const std::string results = dir_.File("results.jsonl");
    const auto run = Station(dir_.File("check.recipe") + " --ports ttyRC7 --results " + results);
    EXPECT_EQ(run.status, 1) << run.out;
    const std::string record = test::ReadFile(results);
    EXPECT_EQ(Field(record, "result"), "FAIL") << record;
    EXPECT_EQ(Field(record, "ver_before"), "") << record;
    EXPECT_EQ(Field(record, "ver_after"), "") << record;
}

TEST_F(StationRecovery, AResultsLogThatCannotBeWrittenIsRefusedBeforeAnyReaderHearsAByte) {
    sim::VirtualReader& reader = StartReader("ttyRC4", false);
    const std::string missing = dir_.File("no/such/folder/results.csv");
    const auto run = Station(dir_.File("line.recipe") + " --ports ttyRC4 --results " + missing);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(
        run.out.find("cannot use the results log " + missing + ": cannot open the results log: No such file"),
        std::string::npos)
        << run.out;
    EXPECT_TRUE(reader.Arrivals().empty());
    // --check does the same without readers: a usable log passes, and gets its header.
    const std::string usable = dir_.File("results.csv");
    const auto check = Station("--check " + dir_.File("line.recipe") + " --results " + usable);
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(test::ReadFile(usable).rfind("time,host,port,", 0), 0u);
    EXPECT_EQ(Station("--check " + dir_.File("line.recipe") + " --results " + missing).status, 2);
    EXPECT_TRUE(reader.Arrivals().empty());
}

TEST_F(StationRecovery, EveryReaderKeepsItsOwnTrafficLogAndVerbosePrintsItsPort) {
    const sim::VirtualReader& first = StartReader("ttyRC5", false);
    StartReader("ttyRC6", false);
    const std::string logs = dir_.File("traffic");
    std::filesystem::create_directory(logs);
    const std::string results = dir_.File("results.jsonl");
    const auto run =
        test::RunCommand("XDG_CONFIG_HOME=" + dir_.Path() + " XDG_RUNTIME_DIR=" + runtime_.Path() + " " +
                         OSTREL_BIN_DIR + "/ostrel -v --log " + logs + " station " +
                         dir_.File("check.recipe") + " --ports ttyRC5,ttyRC6 --results " + results);
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string runId = Field(test::Lines(test::ReadFile(results)).front(), "run_id");
    for (const std::string port : {"ttyRC5", "ttyRC6"}) {
        const std::string log = test::ReadFile(logs + "/" + runId + "-" + port + ".log");
        EXPECT_NE(log.find(" >> VER\n"), std::string::npos) << port << "\n" << log;
        EXPECT_NE(log.find(" << " + first.VersionLine() + "\n"), std::string::npos) << port << "\n" << log;
        EXPECT_NE(run.out.find(port + ": >> VER\n"), std::string::npos) << run.out;
    }
    // A folder that is not there is refused before any reader is touched.
    const size_t heard = first.ReceivedLines().size();
    const auto refused =
        test::RunCommand("XDG_RUNTIME_DIR=" + runtime_.Path() + " " + OSTREL_BIN_DIR + "/ostrel --log " +
                         dir_.File("nowhere") + " station " + dir_.File("check.recipe") + " --ports ttyRC5");
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find(dir_.File("nowhere")), std::string::npos) << refused.out;
    EXPECT_EQ(first.ReceivedLines().size(), heard);
}

} // namespace
} // namespace ostrel
