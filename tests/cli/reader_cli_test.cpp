// `ostrel setup`, `program-tag`, `calibrate` and `db` as a script runs them, against the virtual reader.
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "virtual_reader.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Every run gets its own temporary directory as working directory, configuration home and runtime
// directory, and each test starts its own virtual reader.
class ReaderCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
    }
    // registerPort is forced off whatever the caller passed. A reader that fails to start skips
    // the test rather than failing it.
    void StartReader(sim::VirtualReaderOptions options = {}) {
        options.registerPort = false;
        reader = std::make_unique<sim::VirtualReader>(std::move(options));
        std::string error;
        if (!reader->Start(&error)) {
            GTEST_SKIP() << "no virtual reader: " << error;
        }
    }
    // Runs ostrel in the temporary directory with a profile of its own; stdout only when stderrFile is
    // given (stderr then goes there), else both together.
    test::CommandResult Ostrel(const std::string& args, const std::string& stderrFile = {}) {
        // Running from the temporary directory lets relative names such as panel.ini, records.xml
        // and the default "Ostrel Terminal.ini" resolve there.
        const std::string command = "cd '" + dir.Path() + "' && XDG_CONFIG_HOME='" + dir.Path() +
                                    "' XDG_RUNTIME_DIR='" + dir.Path() + "' '" + OSTREL_BIN_DIR +
                                    "/ostrel' " + args;
        if (stderrFile.empty()) {
            return test::RunCommand(command);
        }
        // The subshell makes the 2> redirection cover the whole cd-and-run command, so stdout
        // alone comes back and can be compared exactly.
        return test::RunCommand("(" + command + " 2>'" + dir.File(stderrFile) + "')");
    }
    // Quoted, with a trailing space, so a subcommand can follow it directly.
    std::string Port() const { return "--port '" + reader->PtsPath() + "' "; }

    test::TempDir dir;
    std::unique_ptr<sim::VirtualReader> reader;
};

// GTEST_SKIP and fatal assertions inside StartReader return only from StartReader, so the macro
// also returns from the test body.
#define START_READER(...)                                                                                    \
    StartReader(__VA_ARGS__);                                                                                \
    if (IsSkipped() || HasFatalFailure()) {                                                                  \
        return;                                                                                              \
    }

// The default settings file is read without --settings, CRLF line ends included. TON 99 is out of
// range: setup prints the correction and sends 20 instead, and -v echoes both the command and the
// reply. The test also expects tor=07 to be saved as TOR 70 and the bluetooth key to be saved as
// BT.
TEST_F(ReaderCliTest, SetupSendsTheSettingsFileAndReportsCorrections) {
    START_READER();
    test::WriteFile(dir.File("Ostrel Terminal.ini"),
                    "[settings]\r\nton=99\r\ntor=07\r\nvmc=0\r\nbluetooth=0\r\n");

    const auto r = Ostrel("-v " + Port() + "setup");

    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Switch off has to be between 1 and 20!"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Setup completed successfully"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">> TON 20"), std::string::npos) << r.out; // -v: commands sent...
    EXPECT_NE(r.out.find("<< 20"), std::string::npos) << r.out;     // ...and lines received
    const auto saved = reader->SavedConfig();
    EXPECT_EQ(saved.at("TON"), "20");
    EXPECT_EQ(saved.at("TOR"), "70");
    EXPECT_EQ(saved.at("VMC"), "0");
    EXPECT_EQ(saved.at("BT"), "0");
}

// The reader answers "HID 0" with an error line, so setup names the failed command and exits 1. A
// settings file that does not exist is a usage error, 2.
TEST_F(ReaderCliTest, SetupFailureExitsOne) {
    sim::VirtualReaderOptions options;
    options.answers["HID 0"] = "# invalid value";
    START_READER(options);
    test::WriteFile(dir.File("panel.ini"), "[settings]\r\nhid=0\r\n");

    const auto r = Ostrel(Port() + "setup --settings panel.ini");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: Failed to perform command HID 0"), std::string::npos) << r.out;
    EXPECT_EQ(Ostrel(Port() + "setup --settings missing.ini").status, 2);
}

// With --type 4115 the data lands from word 10 onward. Run without arguments, the settings file's
// data on its kind 0 lands from word 9, so the kind sets where the data is written.
TEST_F(ReaderCliTest, ProgramTagWritesTheDataOnTheChosenKind) {
    START_READER();
    test::WriteFile(dir.File("Ostrel Terminal.ini"),
                    "[settings]\r\ndata=FROM-SETTINGS\r\ndata_transponder_type=0\r\n");

    const auto r = Ostrel(Port() + "program-tag TAG-0001 --type 4115");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("successfully programmed on an EM 4115 ISO Temp transponder"), std::string::npos);
    EXPECT_EQ(reader->TagWords().at(10), "5441472D");
    EXPECT_EQ(reader->TagWords().at(14), "5C820000");

    // Without arguments: the settings file's data on its transponder kind.
    const auto fromFile = Ostrel(Port() + "program-tag");
    EXPECT_EQ(fromFile.status, 0) << fromFile.out;
    EXPECT_NE(fromFile.out.find("data \"FROM-SETTINGS\""), std::string::npos) << fromFile.out;
    EXPECT_EQ(reader->TagWords().at(9), "46524F4D");
}

// With no tag present, the write fails with status 1 and the kind is named. Seventeen characters
// of data and an unknown --type 4000 are usage errors, 2. A port that does not exist is 1.
TEST_F(ReaderCliTest, ProgramTagFailuresAndBadArguments) {
    sim::VirtualReaderOptions options;
    options.tagPresent = false;
    START_READER(options);

    const auto noTag = Ostrel(Port() + "program-tag ABC --type hitag-s");
    EXPECT_EQ(noTag.status, 1) << noTag.out;
    EXPECT_NE(noTag.out.find("on an HITAG S ISO transponder failed"), std::string::npos) << noTag.out;

    EXPECT_EQ(Ostrel(Port() + "program-tag 12345678901234567").status, 2);
    EXPECT_EQ(Ostrel(Port() + "program-tag ABC --type 4000").status, 2);
    const auto noPort = Ostrel("--port /dev/ostrel-no-such-port program-tag ABC");
    EXPECT_EQ(noPort.status, 1) << noPort.out;
}

// compute needs no port and accepts a decimal comma ("25,0") as well as a point. Going from 25 to
// 24 changes the fine trim bits from 00110 to 11101 and leaves the coarse bits alone, so page
// 123450C7 becomes 123453A7. Going from 25 to 27 yields invalid trim bits, which is a failure (1),
// not a usage error.
TEST_F(ReaderCliTest, CalibrateReadsAndComputes) {
    START_READER();
    const auto read = Ostrel(Port() + "calibrate read", "err.txt");
    EXPECT_EQ(read.status, 0) << test::ReadFile(dir.File("err.txt"));
    EXPECT_EQ(read.out, "calibration page: 123450C7\nfine trim bits: 00110\ncoarse trim bits: 00111\n");

    const auto compute = Ostrel("calibrate compute --page 123450C7 --current 25,0 --new 24.0", "err.txt");
    EXPECT_EQ(compute.status, 0);
    EXPECT_EQ(compute.out, "calibration page: 123453A7\nfine trim bits: 11101\ncoarse trim bits: 00111\n");

    const auto invalid = Ostrel("calibrate compute --page 123450C7 --current 25.0 --new 27.0");
    EXPECT_EQ(invalid.status, 1);
    EXPECT_NE(invalid.out.find("The calculated new trim bits are invalid!"), std::string::npos)
        << invalid.out;
    // A page is eight hex digits: anything else is refused as a usage error that names it.
    for (const char* page : {"12345", "12345ZZZ", "123450C7A"}) {
        const auto noPage =
            Ostrel(std::string("calibrate compute --page ") + page + " --current 25 --new 25");
        EXPECT_EQ(noPage.status, 2) << page;
        EXPECT_NE(
            noPage.out.find(std::string("--page \"") + page + "\": a calibration page is eight hex digits"),
            std::string::npos)
            << noPage.out;
    }
    // --page without --current and --new is a usage error.
    EXPECT_EQ(Ostrel("calibrate compute --page 123450C7").status, 2);
}

// Records go to stdout, one per line, and the save notice goes to stderr. The XML file opens with
// its declaration and a CRLF, and the first record's text up to its first comma appears as a Data
// element. A path in a missing directory fails with 1, and delete leaves the reader's database
// empty.
TEST_F(ReaderCliTest, DbReadPrintsAndSavesThenDeleteClears) {
    START_READER();
    const auto records = reader->Database();
    ASSERT_FALSE(records.empty());

    const auto read = Ostrel(Port() + "db read --quiet-ms 300 --xml records.xml", "err.txt");
    EXPECT_EQ(read.status, 0) << test::ReadFile(dir.File("err.txt"));
    std::string listing;
    for (const auto& record : records) {
        listing += record + "\n";
    }
    EXPECT_EQ(read.out, listing); // LF line ends on stdout, whatever the reader sends
    EXPECT_NE(test::ReadFile(dir.File("err.txt")).find("Database successfully saved!"), std::string::npos);
    const std::string file = test::ReadFile(dir.File("records.xml"));
    EXPECT_TRUE(file.starts_with("<?xml version=\"1.0\"?>\r\n"));
    EXPECT_NE(file.find(">" + records.front().substr(0, records.front().find(',')) + "</Data>"),
              std::string::npos);

    const auto unwritable = Ostrel(Port() + "db read --quiet-ms 100 --xml no-such-dir/records.xml");
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.out.find("Saving failed!"), std::string::npos) << unwritable.out;

    const auto del = Ostrel(Port() + "db delete");
    EXPECT_EQ(del.status, 0) << del.out;
    EXPECT_TRUE(reader->Database().empty());
}

// Each reader subcommand, nested ones included, answers --help with status 0 and a Usage text.
TEST_F(ReaderCliTest, HelpDescribesEveryReaderCommand) {
    for (const char* command :
         {"setup", "program-tag", "calibrate read", "calibrate compute", "db read", "db delete"}) {
        const auto r = Ostrel(std::string(command) + " --help");
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << command << r.out;
    }
}

} // namespace
} // namespace ostrel
