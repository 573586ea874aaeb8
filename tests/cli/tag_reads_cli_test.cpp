// A reader reporting tag reads while an operation waits for its reply: `calibrate read`, `db read` and
// the station's export-db give what they give against a quiet reader. The virtual reader reports 5 tag
// reads a second and one more just before every reply, so a tag read always arrives between a command
// and its reply.
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace ostrel {
namespace {

// Records of every shape the export keeps: data, a five-character temperature, neither.
constexpr const char* kRecords = "1,276098100054321,-10.5,12.12.2026,09:22:07\n"
                                 "2,276098100054322,ABCDEFGHIJKLMNOP,38.2,12.12.2026,09:22:08\n"
                                 "3,276098100054323,12.12.2026,09:22:09\n";

enum class Operation { kCalibrateRead, kDbRead, kStationExportDb };

struct TagReadRow {
    const char* name;
    Operation operation;
};

class TagReadsCliTest : public testing::TestWithParam<TagReadRow> {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            oldRuntime_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        test::WriteFile(dir_.File("db.txt"), kRecords);
        // The reader's own database off: the tag reads it reports are not stored as records.
        test::WriteFile(dir_.File("reader.state"), "DBA=0\n");
        test::WriteFile(dir_.File("export.recipe"), "[export-db]\nfolder = out\n");
    }
    void TearDown() override {
        reader_.reset();
        if (oldRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    bool StartReader(bool reportingTags) {
        reader_.reset();
        sim::VirtualReaderOptions options;
        options.name = "ttyTR0";
        options.dbPath = dir_.File("db.txt");
        options.statePath = dir_.File("reader.state");
        options.tagReadsPerSecond = reportingTags ? 5 : 0;
        options.tagReadBeforeReplies = reportingTags;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        return reader_->Start();
    }
    // What the operation gives: its stdout, or the exported file's bytes; and its exit status.
    test::CommandResult Run(Operation operation) {
        const std::string ostrel = "cd '" + dir_.Path() + "' && XDG_CONFIG_HOME='" + dir_.Path() +
                                   "' XDG_RUNTIME_DIR='" + runtime_.Path() + "' '" + OSTREL_BIN_DIR +
                                   "/ostrel' --port ttyTR0 -q ";
        switch (operation) {
        case Operation::kCalibrateRead:
            return test::RunCommand(ostrel + "calibrate read --json 2>/dev/null");
        case Operation::kDbRead:
            return test::RunCommand(ostrel + "db read --json --quiet-ms 700 --timeout 20000 2>/dev/null");
        case Operation::kStationExportDb: {
            std::filesystem::remove_all(dir_.File("out"));
            const auto run =
                test::RunCommand(ostrel + "station export.recipe --ports ttyTR0 --results r.jsonl "
                                          ">/dev/null 2>&1");
            test::CommandResult exported{run.status, {}};
            for (const auto& file : std::filesystem::directory_iterator(dir_.File("out"))) {
                exported.out += test::ReadFile(file.path().string());
            }
            return exported;
        }
        }
        return {};
    }

    test::TempDir dir_;
    test::TempDir runtime_;
    std::optional<std::string> oldRuntime_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_P(TagReadsCliTest, GivesWhatAQuietReaderGives) {
    const Operation operation = GetParam().operation;
    ASSERT_TRUE(StartReader(false));
    const auto quiet = Run(operation);
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    ASSERT_FALSE(quiet.out.empty());
    ASSERT_TRUE(StartReader(true));
    for (int run = 0; run < 2; ++run) {
        const auto busy = Run(operation);
        EXPECT_EQ(busy.status, 0) << busy.out;
        EXPECT_EQ(busy.out, quiet.out) << "run " << run;
        EXPECT_EQ(busy.out.find("999"), std::string::npos) << "a tag read became a result: " << busy.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, TagReadsCliTest,
                         testing::Values(TagReadRow{"CalibrateRead", Operation::kCalibrateRead},
                                         TagReadRow{"DbRead", Operation::kDbRead},
                                         TagReadRow{"StationExportDb", Operation::kStationExportDb}),
                         [](const testing::TestParamInfo<TagReadRow>& row) { return row.param.name; });

} // namespace
} // namespace ostrel
