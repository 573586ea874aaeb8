// The spool shared by a station that appends to it and a push that empties it into a store: nothing
// appended while a push runs is lost, nothing is delivered twice, and a line that cannot be read is set
// aside with its number while the lines behind it go in.
#include "station/file_store.h"
#include "station/record_row.h"
#include "station/spool.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ostrel {
namespace {

std::string Line(int i) {
    StationRecord record;
    record.runId = "run-1";
    record.port = "ttyVR" + std::to_string(i);
    record.time = "2026-12-13T07:00:00Z";
    record.end = record.time;
    record.passed = true;
    return ResultsJsonLine(record);
}

std::unique_ptr<ResultsStore> OpenFileStore(const std::string& path) {
    StoreAddress address = ParseStoreAddress(path).value();
    auto store = std::make_unique<FileStore>(address);
    EXPECT_TRUE(store->Open());
    return store;
}

// How often each port's record is in the file store's results.
std::map<std::string, int> PortsIn(ResultsStore& store) {
    std::map<std::string, int> ports;
    const auto rows = store.Read({});
    EXPECT_TRUE(rows);
    for (const auto& row : rows ? *rows : std::vector<RecordRow>{}) {
        ++ports[row.Get("port")];
    }
    return ports;
}

TEST(Spool, APushWhileAStationAppendsLosesNothingAndDeliversEachRecordOnce) {
    constexpr int kRecords = 300;
    const test::TempDir dir;
    const std::string spool = dir.File("spool.jsonl");
    auto store = OpenFileStore(dir.File("line.jsonl"));
    std::thread station([&] {
        for (int i = 0; i < kRecords; ++i) {
            ASSERT_TRUE(AppendToSpool(spool, Line(i)));
        }
    });
    // Pushes over and over while the station appends, each push a new reader of the file.
    std::atomic<bool> appended{false};
    std::thread pusher([&] {
        while (!appended.load()) {
            ASSERT_TRUE(PushSpool(*OpenFileStore(dir.File("line.jsonl")), spool));
        }
    });
    station.join();
    appended = true;
    pusher.join();
    ASSERT_TRUE(PushSpool(*store, spool));
    EXPECT_EQ(test::ReadFile(spool), "");
    const auto ports = PortsIn(*OpenFileStore(dir.File("line.jsonl")));
    ASSERT_EQ(ports.size(), static_cast<size_t>(kRecords));
    for (const auto& [port, count] : ports) {
        EXPECT_EQ(count, 1) << port;
    }
}

// A store that throws on one port's record, as a store whose number parsing overflows did.
class ThrowingStore : public FileStore {
  public:
    using FileStore::FileStore;
    Status Write(RecordRow row) override {
        if (row.Get("port") == "ttyVR9") {
            throw std::out_of_range("stoll");
        }
        return FileStore::Write(std::move(row));
    }
};

TEST(Spool, ALineThatCannotBeReadIsSetAsideWithItsNumberAndTheRestGoIn) {
    const test::TempDir dir;
    const std::string spool = dir.File("spool.jsonl");
    const std::string torn = Line(1).substr(0, 30);
    test::WriteFile(spool, Line(0) + torn + "\n" + Line(9) + Line(2));
    ThrowingStore store(ParseStoreAddress(dir.File("line.jsonl")).value());
    ASSERT_TRUE(store.Open());

    const auto pushed = PushSpool(store, spool);
    ASSERT_TRUE(pushed) << pushed.error().text;
    EXPECT_EQ(pushed->records, 2u);
    EXPECT_EQ(pushed->left, 0u);
    ASSERT_EQ(pushed->rejected.size(), 2u);
    EXPECT_EQ(pushed->rejected[0].rfind(spool + ":2: ", 0), 0u) << pushed->rejected[0];
    EXPECT_EQ(pushed->rejected[1].rfind(spool + ":3: ", 0), 0u) << pushed->rejected[1];
    EXPECT_EQ(test::ReadFile(spool), "");
    EXPECT_EQ(test::ReadFile(RejectedPath(spool)), "line 2: " + torn + "\nline 3: " + Line(9));
    const auto ports = PortsIn(store);
    EXPECT_EQ(ports, (std::map<std::string, int>{{"ttyVR0", 1}, {"ttyVR2", 1}}));
    // Nothing is left to hold the next push up.
    EXPECT_EQ(PushSpool(store, spool)->rejected.size(), 0u);
}

// A store that fails one port's record with a given error, as a store refusing a row or losing its
// server does.
class FailingStore : public FileStore {
  public:
    FailingStore(const StoreAddress& address, Error error) : FileStore(address), error_(std::move(error)) {}
    Status Write(RecordRow row) override {
        if (row.Get("port") == "ttyVR9") {
            return error_;
        }
        return FileStore::Write(std::move(row));
    }

  private:
    Error error_;
};

struct StoreFailureCase {
    const char* name;
    int code;
    bool setAside; // the line goes to SPOOL.rejected and the lines behind it go in
};

class SpoolStoreFailure : public testing::TestWithParam<StoreFailureCase> {};

TEST_P(SpoolStoreFailure, ABadRowIsSetAsideAndAnOutageKeepsTheLines) {
    const test::TempDir dir;
    const std::string spool = dir.File("spool.jsonl");
    test::WriteFile(spool, Line(0) + Line(9) + Line(2));
    FailingStore store(ParseStoreAddress(dir.File("line.jsonl")).value(), Error{GetParam().code, "refused"});
    ASSERT_TRUE(store.Open());

    const auto pushed = PushSpool(store, spool);
    if (GetParam().setAside) {
        ASSERT_TRUE(pushed) << pushed.error().text;
        EXPECT_EQ(pushed->records, 2u);
        EXPECT_EQ(pushed->left, 0u);
        ASSERT_EQ(pushed->rejected.size(), 1u);
        EXPECT_EQ(pushed->rejected[0].rfind(spool + ":2: ", 0), 0u) << pushed->rejected[0];
        EXPECT_NE(pushed->rejected[0].find("refused"), std::string::npos) << pushed->rejected[0];
        EXPECT_EQ(test::ReadFile(spool), "");
        EXPECT_EQ(test::ReadFile(RejectedPath(spool)), "line 2: " + Line(9));
        EXPECT_EQ(PortsIn(store), (std::map<std::string, int>{{"ttyVR0", 1}, {"ttyVR2", 1}}));
    } else {
        ASSERT_FALSE(pushed);
        EXPECT_EQ(pushed.error().code, GetParam().code);
        // The line the store failed on and those behind it wait for the next push, in their order.
        EXPECT_EQ(test::ReadFile(spool), Line(9) + Line(2));
        EXPECT_FALSE(std::filesystem::exists(RejectedPath(spool)));
        EXPECT_EQ(PortsIn(store), (std::map<std::string, int>{{"ttyVR0", 1}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SpoolStoreFailure,
                         testing::Values(StoreFailureCase{"BadRow", EINVAL, true},
                                         StoreFailureCase{"ServerGone", ENOTCONN, false},
                                         StoreFailureCase{"TimedOut", ETIMEDOUT, false}),
                         [](const testing::TestParamInfo<StoreFailureCase>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
} // namespace ostrel
