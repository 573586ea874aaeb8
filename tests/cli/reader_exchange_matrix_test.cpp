// Every reader operation of the command line against every way a reader (or what takes its place) can
// answer badly: tag reads between command and reply, replies that come late, a line that hangs up in
// the wait, a device that echoes what it is sent, the reader's error mark. Each row says what the user
// reads, the exit status, the --json error, and that no result was built from a line of the wrong form.
#include "reader/tag_data.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ostrel {
namespace {

// The operations, as a script runs them (--json where the command has it).
enum class Op {
    kSendVer,
    kSendExpect,
    kSetup,
    kTag4305,
    kTag4115,
    kTagHitagS,
    kCalibrateRead,
    kDbRead,
    kDbDelete
};
// How the reader behaves.
enum class Reader { kTagReads, kSlow, kLost, kEcho, kErrorMark, kNack };

struct MatrixRow {
    const char* name;
    Op op;
    Reader reader;
    int exit;
    const char* said;      // on stderr (the operation's message, or its cause)
    const char* jsonError; // in the --json "error" object; nullptr: "error":null (no --json for send)
};

// The waits a script gives with --reply-wait: short, so that a silent or slow reader fails quickly; a
// slow reader answers after 900 ms, within the second that a failed wait listens on.
constexpr int kReplyWaitMs = 300;
constexpr unsigned kSlowReplyMs = 900;
constexpr const char* kTagData = "ABCDEFGHIJKLMNOP";
// The virtual reader's tag reads: "999" and twelve digits counted from 1. None may end up in a result.
constexpr const char* kTagReadPrefix = "99900000000";

std::string CommandOf(Op op) {
    switch (op) {
    case Op::kSendVer:
        return "send VER";
    case Op::kSendExpect:
        return "send VER --expect 'OSTREL'"; // a production script's check of the reader
    case Op::kSetup:
        return "setup --defaults --json";
    case Op::kTag4305:
        return std::string("program-tag ") + kTagData + " --type 4305 --json";
    case Op::kTag4115:
        return std::string("program-tag ") + kTagData + " --type 4115 --json";
    case Op::kTagHitagS:
        return std::string("program-tag ") + kTagData + " --type hitag-s --json";
    case Op::kCalibrateRead:
        return "calibrate read --json";
    case Op::kDbRead:
        return "db read --csv out.csv --json --quiet-ms 500";
    case Op::kDbDelete:
        return "db delete --json";
    }
    return {};
}

class ReaderExchangeMatrixTest : public testing::TestWithParam<MatrixRow> {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        // The reader's own database off: tag reads are not stored as records.
        test::WriteFile(dir_.File("reader.state"), "DBA=0\n");
    }
    bool StartReader(Reader kind) {
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.statePath = dir_.File("reader.state");
        switch (kind) {
        case Reader::kTagReads:
            options.tagReadsPerSecond = 100;     // every 10 ms...
            options.tagReadBeforeReplies = true; // ...and one between every command and its reply
            break;
        case Reader::kSlow:
            options.replyDelayMs = kSlowReplyMs;
            break;
        case Reader::kLost:
            options.hangUpOnCommand = 1;
            options.unplugForMs = 60000; // gone for the rest of the run
            break;
        case Reader::kEcho:
            options.echo = true;
            break;
        case Reader::kErrorMark:
            options.answerAll = "#ERR";
            break;
        case Reader::kNack: {
            // The first write of the tag is refused; every other command is answered as usual.
            const auto writes = TagWriteCommands(TagKind::Em4305, kTagData);
            options.answers[writes.front().substr(0, writes.front().find('\r'))] = "NACK";
            break;
        }
        }
        reader_ = std::make_unique<sim::VirtualReader>(options);
        return reader_->Start();
    }
    test::CommandResult Run(Op op) {
        const std::string command = "cd '" + dir_.Path() + "' && XDG_CONFIG_HOME='" + dir_.Path() +
                                    "' XDG_RUNTIME_DIR='" + dir_.Path() + "' '" + OSTREL_BIN_DIR +
                                    "/ostrel' -q --reply-wait " + std::to_string(kReplyWaitMs) + " --port '" +
                                    reader_->PtsPath() + "' " + CommandOf(op) + " 2>'" +
                                    dir_.File("err.txt") + "'";
        return test::RunCommand("(" + command + ")");
    }

    test::TempDir dir_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_P(ReaderExchangeMatrixTest, TheOutcomeIsTheReadersAndNothingIsBuiltFromAnotherLine) {
    const MatrixRow& row = GetParam();
    if (!StartReader(row.reader)) {
        GTEST_SKIP() << "no virtual reader";
    }
    const auto result = Run(row.op);
    const std::string err = test::ReadFile(dir_.File("err.txt"));
    EXPECT_EQ(result.status, row.exit) << err << result.out;
    EXPECT_NE(err.find(row.said), std::string::npos) << err;
    if (row.op != Op::kSendVer && row.op != Op::kSendExpect) {
        if (row.jsonError == nullptr) {
            EXPECT_NE(result.out.find("\"error\":null"), std::string::npos) << result.out;
        } else {
            const size_t error = result.out.find("\"error\":{");
            ASSERT_NE(error, std::string::npos) << result.out;
            EXPECT_NE(result.out.find(row.jsonError, error), std::string::npos) << result.out;
            // The reader's words are kept without their line end.
            EXPECT_EQ(result.out.find("\\r", error), std::string::npos) << result.out;
        }
    }
    // No tag read became a result: not the reply shown, not a page, not a record.
    if (row.op != Op::kSendVer && row.op != Op::kSendExpect) {
        EXPECT_EQ(result.out.find(kTagReadPrefix), std::string::npos) << result.out;
    }
    const std::string csv = dir_.File("out.csv");
    if (row.op == Op::kDbRead) {
        // A listing that failed saves nothing; one that succeeded holds records only.
        EXPECT_EQ(std::filesystem::exists(csv), row.exit == 0);
        if (row.exit == 0) {
            EXPECT_EQ(test::ReadFile(csv).find(kTagReadPrefix), std::string::npos);
        }
    }
}

constexpr const char* kSlowNote = "it is slow, not absent";
constexpr const char* kLost = "connection to ";
constexpr const char* kNoReply = "Failed to send at ";
constexpr const char* kEchoedTrt = "the reader replied \\\"TRT\\\"";
constexpr const char* kErrorReply = "the reader replied \\\"#ERR\\\"";

INSTANTIATE_TEST_SUITE_P(
    Rows, ReaderExchangeMatrixTest,
    testing::Values(
        // Tag reads every 10 ms, one of them between each command and its reply: every operation
        // succeeds on the reader's own replies.
        MatrixRow{"SendVerTagReads", Op::kSendVer, Reader::kTagReads, 0, "", nullptr},
        MatrixRow{"SendExpectTagReads", Op::kSendExpect, Reader::kTagReads, 0, "", nullptr},
        MatrixRow{"SendExpectEcho", Op::kSendExpect, Reader::kEcho, 1, "No answer from the reader", nullptr},
        MatrixRow{"SetupTagReads", Op::kSetup, Reader::kTagReads, 0, "Setup completed successfully", nullptr},
        MatrixRow{"Tag4305TagReads", Op::kTag4305, Reader::kTagReads, 0, "successfully programmed", nullptr},
        MatrixRow{"Tag4115TagReads", Op::kTag4115, Reader::kTagReads, 0, "successfully programmed", nullptr},
        MatrixRow{"TagHitagSTagReads", Op::kTagHitagS, Reader::kTagReads, 0, "successfully programmed",
                  nullptr},
        MatrixRow{"CalibrateTagReads", Op::kCalibrateRead, Reader::kTagReads, 0, "", nullptr},
        MatrixRow{"DbReadTagReads", Op::kDbRead, Reader::kTagReads, 0, "", nullptr},
        MatrixRow{"DbDeleteTagReads", Op::kDbDelete, Reader::kTagReads, 0, "", nullptr},
        // Replies after 900 ms against 300 ms waits: a time-out that names the late reply.
        MatrixRow{"SendVerSlow", Op::kSendVer, Reader::kSlow, 1, kSlowNote, nullptr},
        MatrixRow{"SetupSlow", Op::kSetup, Reader::kSlow, 1, kSlowNote, kSlowNote},
        MatrixRow{"Tag4305Slow", Op::kTag4305, Reader::kSlow, 1, kSlowNote, kSlowNote},
        MatrixRow{"Tag4115Slow", Op::kTag4115, Reader::kSlow, 1, kSlowNote, kSlowNote},
        MatrixRow{"TagHitagSSlow", Op::kTagHitagS, Reader::kSlow, 1, kSlowNote, kSlowNote},
        MatrixRow{"CalibrateSlow", Op::kCalibrateRead, Reader::kSlow, 1, kSlowNote, kSlowNote},
        MatrixRow{"DbReadSlow", Op::kDbRead, Reader::kSlow, 1, kSlowNote, kSlowNote},
        MatrixRow{"DbDeleteSlow", Op::kDbDelete, Reader::kSlow, 1, kSlowNote, kSlowNote},
        // The line hangs up while the first command waits: the loss is said at once, not a time-out.
        MatrixRow{"SendVerLost", Op::kSendVer, Reader::kLost, 1, kLost, nullptr},
        MatrixRow{"SetupLost", Op::kSetup, Reader::kLost, 1, kLost, kLost},
        MatrixRow{"Tag4305Lost", Op::kTag4305, Reader::kLost, 1, kLost, kLost},
        MatrixRow{"Tag4115Lost", Op::kTag4115, Reader::kLost, 1, kLost, kLost},
        MatrixRow{"TagHitagSLost", Op::kTagHitagS, Reader::kLost, 1, kLost, kLost},
        MatrixRow{"CalibrateLost", Op::kCalibrateRead, Reader::kLost, 1, kLost, kLost},
        MatrixRow{"DbReadLost", Op::kDbRead, Reader::kLost, 1, kLost, kLost},
        MatrixRow{"DbDeleteLost", Op::kDbDelete, Reader::kLost, 1, kLost, kLost},
        // An echo device: the command coming back is no reply to it.
        MatrixRow{"SendVerEcho", Op::kSendVer, Reader::kEcho, 1, "No answer from the reader", nullptr},
        MatrixRow{"SetupEcho", Op::kSetup, Reader::kEcho, 1, "Failed to perform command ARD", "ARD"},
        MatrixRow{"Tag4305Echo", Op::kTag4305, Reader::kEcho, 1, "Failed to perform command TRT", kEchoedTrt},
        MatrixRow{"Tag4115Echo", Op::kTag4115, Reader::kEcho, 1, "Failed to perform command TRT", kEchoedTrt},
        MatrixRow{"TagHitagSEcho", Op::kTagHitagS, Reader::kEcho, 1, "Failed to perform command TRT",
                  kEchoedTrt},
        MatrixRow{"CalibrateEcho", Op::kCalibrateRead, Reader::kEcho, 1, "Reading Error", "RD 4"},
        MatrixRow{"DbReadEcho", Op::kDbRead, Reader::kEcho, 1, kNoReply, kNoReply},
        MatrixRow{"DbDeleteEcho", Op::kDbDelete, Reader::kEcho, 1, kNoReply, kNoReply},
        // The reader's error mark as the reply: refused at once, the reader's words as the cause. A
        // plain send only shows the line: the reader answered.
        MatrixRow{"SendVerErrorMark", Op::kSendVer, Reader::kErrorMark, 0, "", nullptr},
        MatrixRow{"SetupErrorMark", Op::kSetup, Reader::kErrorMark, 1, "Failed to perform command ARD",
                  kErrorReply},
        MatrixRow{"Tag4305ErrorMark", Op::kTag4305, Reader::kErrorMark, 1, "Failed to perform command TRT",
                  kErrorReply},
        MatrixRow{"Tag4115ErrorMark", Op::kTag4115, Reader::kErrorMark, 1, "Failed to perform command TRT",
                  kErrorReply},
        MatrixRow{"TagHitagSErrorMark", Op::kTagHitagS, Reader::kErrorMark, 1,
                  "Failed to perform command TRT", kErrorReply},
        MatrixRow{"CalibrateErrorMark", Op::kCalibrateRead, Reader::kErrorMark, 1, "Reading Error",
                  kErrorReply},
        MatrixRow{"DbReadErrorMark", Op::kDbRead, Reader::kErrorMark, 1, "Failed to perform command SL",
                  kErrorReply},
        MatrixRow{"DbDeleteErrorMark", Op::kDbDelete, Reader::kErrorMark, 1, "Failed to perform command DL",
                  kErrorReply},
        // A tag write the reader refuses: the programming failed, told as its result.
        MatrixRow{"Tag4305Nack", Op::kTag4305, Reader::kNack, 1, "failed",
                  "the reader replied \\\"NACK\\\""}),
    [](const testing::TestParamInfo<MatrixRow>& row) { return std::string(row.param.name); });

// The reader is unplugged in the middle of its listing: the listing is no listing.
TEST(DbReadUnpluggedTest, ALossInTheListingFailsAndSavesNothing) {
    if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
        GTEST_SKIP() << "ostrel is not built";
    }
    test::TempDir dir;
    std::string records;
    for (int i = 1; i <= 50; ++i) {
        records += std::to_string(i) + ",27609810005" + std::to_string(4000 + i) + ",12.12.2026,09:22:07\n";
    }
    test::WriteFile(dir.File("db.txt"), records);
    sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.dbPath = dir.File("db.txt");
    options.hangUpAfterRecords = 20;
    options.unplugForMs = 60000;
    sim::VirtualReader reader(options);
    if (!reader.Start()) {
        GTEST_SKIP() << "no virtual reader";
    }
    const auto result = test::RunCommand("(cd '" + dir.Path() + "' && XDG_CONFIG_HOME='" + dir.Path() +
                                         "' XDG_RUNTIME_DIR='" + dir.Path() + "' '" + OSTREL_BIN_DIR +
                                         "/ostrel' -q --port '" + reader.PtsPath() +
                                         "' db read --csv out.csv --json 2>'" + dir.File("err.txt") + "')");
    const std::string err = test::ReadFile(dir.File("err.txt"));
    EXPECT_EQ(result.status, 1) << err;
    EXPECT_NE(err.find("connection to " + reader.PtsPath() + " lost"), std::string::npos) << err;
    EXPECT_EQ(err.find("saved"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.csv")));
    EXPECT_NE(result.out.find("\"ok\":false"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"records\":null"), std::string::npos) << result.out;
}

} // namespace
} // namespace ostrel
