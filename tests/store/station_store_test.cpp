// A station in front of a real PostgreSQL: a server that stops answering in the middle of a run (a
// network that drops its packets) holds no reader up, a stop ends the station within seconds, and every
// record is then in the spool; a server that refuses the station's password stops it before any reader
// is touched.
#include "station/recipe_check.h"
#include "station/record_sink.h"
#include "station/results_store.h"
#include "station/station_engine.h"
#include "station/station_store.h"
#include "support/background_process.h"
#include "support/run_command.h"
#include "support/station_fixture.h"
#include "support/temp_dir.h"
#include "tcp_relay.h"
#include "virtual_reader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ostrel {
namespace {

constexpr int kReaders = 4;
// Bounds of a hang, not of speed: a station that waits on the frozen server never gets here.
constexpr int kEndLimitMs = 60000;
constexpr int kStopLimitMs = 5000;

class StationOnPostgres : public test::PgStationFixture {
  protected:
    void SetUp() override {
        PgStationFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        for (int i = 0; i < kReaders; ++i) {
            StartReader("ttySP" + std::to_string(i));
        }
        ASSERT_FALSE(HasFailure());
        test::WriteFile(dir_.File("id.recipe"), "[identify]\n");
    }
};

TEST_F(StationOnPostgres, AServerThatStopsAnsweringHoldsNoReaderUpAndAStopEndsTheStation) {
    const auto recipe = PrepareRecipe(dir_.File("id.recipe"));
    ASSERT_TRUE(recipe) << recipe.error().text;
    // Once with a short bound on each call, once with a bound far beyond the test and a stop request.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "bounded");
        auto relay = std::make_unique<test::TcpRelay>(server_.SocketPath());
        ASSERT_TRUE(relay->Ok());
        auto store = std::move(MakeStore(ParseStoreAddress("postgresql://ostrel@127.0.0.1:" +
                                                           std::to_string(relay->Port()) + "/line")
                                             .value())
                                   .value());
        ASSERT_TRUE(store->Open());
        StoreBounds bounds;
        bounds.callMs = stop ? 3600000 : 300;
        bounds.stopMs = 300;
        const std::string spool = dir_.File(stop ? "stopped.jsonl" : "bounded.jsonl");
        RecordSink sink(store.get(), spool, bounds);
        relay->Freeze();
        StationOptions options;
        options.sink = &sink;
        options.run.runId = stop ? "R2" : "R1";
        {
            StationEngine engine(*recipe, options);
            for (int i = 0; i < kReaders; ++i) {
                engine.Add(ReaderPort{"ttySP" + std::to_string(i), "", ""});
            }
            if (stop) {
                engine.Stop();
            }
            ASSERT_TRUE(engine.WaitFor(stop ? kStopLimitMs : kEndLimitMs));
            for (const auto& view : engine.Snapshot()) {
                EXPECT_TRUE(view.spooled) << view.reader.port << ": " << view.logError;
                EXPECT_FALSE(view.recordLost) << view.reader.port;
                if (!stop) {
                    EXPECT_EQ(view.phase, ReaderView::Phase::Passed)
                        << view.reader.port << ": " << view.reason;
                }
            }
        }
        const std::string spooled = test::ReadFile(spool);
        EXPECT_EQ(std::count(spooled.begin(), spooled.end(), '\n'), kReaders) << spooled;
        for (int i = 0; i < kReaders; ++i) {
            EXPECT_NE(spooled.find("\"port\":\"ttySP" + std::to_string(i) + "\""), std::string::npos) << i;
        }
        // The network comes back as a reset: the call the writer was stuck in ends, and its thread is joined.
        relay.reset();
        EXPECT_FALSE(sink.Close(kEndLimitMs));
    }
}

TEST_F(StationOnPostgres, ASigtermEndsAStationWhoseServerStoppedAnsweringWithEveryRecordSpooled) {
    test::TcpRelay relay(server_.SocketPath());
    ASSERT_TRUE(relay.Ok());
    relay.FreezeOn("INSERT INTO records"); // the network goes when the first record is sent
    const std::string spool = dir_.File("spool.jsonl");
    test::Background station(
        Ostrel("station " + dir_.File("id.recipe") +
               " --ports ttySP0,ttySP1,ttySP2,ttySP3 --results postgresql://ostrel@127.0.0.1:" +
               std::to_string(relay.Port()) + "/line --spool " + spool + " >" + dir_.File("out") + " 2>&1"));
    ASSERT_TRUE(station.Running());
    ASSERT_TRUE(relay.WaitFrozen(kEndLimitMs)) << test::ReadFile(dir_.File("out"));
    station.Signal(SIGTERM);
    // A station still there after the limit is ended by force, and that fails the test.
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(kStopLimitMs), [&] { return ended; })) {
            station.Signal(SIGKILL);
        }
    });
    const int status = station.Wait();
    {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
    watchdog.join();
    const std::string out = test::ReadFile(dir_.File("out"));
    ASSERT_NE(status, 128 + SIGKILL) << "still running " << kStopLimitMs << " ms after SIGTERM\n" << out;
    EXPECT_EQ(status, 1) << out;
    const std::string spooled = test::ReadFile(spool);
    for (int i = 0; i < kReaders; ++i) {
        EXPECT_NE(spooled.find("\"port\":\"ttySP" + std::to_string(i) + "\""), std::string::npos) << i << "\n"
                                                                                                  << spooled;
    }
    EXPECT_NE(out.find("records wait in the spool " + spool), std::string::npos) << out;
}

TEST_F(StationOnPostgres, AServerThatStopsAnsweringDuringTheStartPushHoldsTheStationForOneBoundOnly) {
    auto relay = std::make_unique<test::TcpRelay>(server_.SocketPath());
    ASSERT_TRUE(relay->Ok());
    relay->FreezeOn("INSERT INTO records"); // the network goes when the spool's record is sent
    // A record a previous run left in the spool.
    StationRecord left;
    left.runId = "R0";
    left.port = "ttySP9";
    left.time = "2026-12-13T07:00:00Z";
    left.passed = true;
    const std::string spool = dir_.File("spool.jsonl");
    test::WriteFile(spool, RowJsonLine(RowFromRecord(left)));
    StoreBounds bounds;
    bounds.callMs = 300;
    std::mutex mutex;
    std::vector<std::string> notes;
    const StoreNote note = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        notes.push_back(line);
    };
    auto opening = std::async(std::launch::async, [&] {
        return OpenStationStore("postgresql://ostrel@127.0.0.1:" + std::to_string(relay->Port()) + "/line",
                                spool, false, note, note, bounds);
    });
    if (opening.wait_for(std::chrono::milliseconds(kEndLimitMs)) != std::future_status::ready) {
        ADD_FAILURE() << "the start push still waits for the frozen server";
        relay.reset(); // the connection's reset ends the wait
    }
    auto opened = opening.get();
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_TRUE(relay && relay->WaitFrozen(0));
    std::string said;
    for (const auto& line : notes) {
        said += line + "\n";
    }
    EXPECT_NE(said.find("the spool " + spool + " could not be pushed"), std::string::npos) << said;
    // The run goes on with the store stalled: a reader's record goes to the spool at once.
    StationRecord record;
    record.runId = "R1";
    record.port = "ttySP0";
    record.time = "2026-12-13T07:01:00Z";
    record.passed = true;
    const auto kept = opened->sink->Commit(RowFromRecord(record));
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_TRUE(kept->spooled);
    // The network comes back as a reset: the push ends, having taken nothing out of the spool.
    relay.reset();
    EXPECT_FALSE(opened->sink->Close(kEndLimitMs));
    const std::string spooled = test::ReadFile(spool);
    EXPECT_NE(spooled.find("\"port\":\"ttySP9\""), std::string::npos) << spooled;
    EXPECT_NE(spooled.find("\"port\":\"ttySP0\""), std::string::npos) << spooled;
}

TEST_F(StationOnPostgres, AWrongPasswordStopsTheStationBeforeAnyReaderIsTouched) {
    ASSERT_TRUE(server_.RequirePassword("right"));
    const std::string station =
        "PGPASSWORD=wrong " +
        Ostrel("station " + dir_.File("id.recipe") + " --ports ttySP0 --results '" + server_.Uri() + "'");
    for (const std::string& extra : {std::string(), std::string(" --check")}) {
        const auto run = test::RunCommand(station + extra + " 2>&1");
        EXPECT_EQ(run.status, 2) << extra << "\n" << run.out;
        EXPECT_NE(run.out.find("password authentication failed"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("spool"), std::string::npos) << run.out;
    }
    EXPECT_TRUE(readers_[0]->ReceivedLines().empty());
}

} // namespace
} // namespace ostrel
