// A line as it runs: four `ostrel station` processes, each on four of 16 virtual readers, writing to
// one PostgreSQL at once. Every record is there once, every {counter} number differs, and the report's
// yields equal a count by hand.
#include "station/results_report.h"
#include "station/results_store.h"
#include "support/run_command.h"
#include "support/station_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "virtual_reader.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <thread>

namespace ostrel {
namespace {

// A PostgreSQL server of its own, a folder, and virtual readers registered in a runtime folder of the
// test's, where the stations it starts look for them.
class Line : public test::PgStationFixture {
  protected:
    // Starts count virtual readers named prefix0, prefix1, ...
    void StartReaders(const std::string& prefix, int count) {
        for (int i = 0; i < count; ++i) {
            StartReader(prefix + std::to_string(i));
            ASSERT_FALSE(HasFailure());
        }
    }
};

TEST_F(Line, FourStationsOnSixteenReadersShareOnePostgreSql) {
    ASSERT_NO_FATAL_FAILURE(StartReaders("ttySL", 16));
    test::WriteFile(dir_.File("tag.recipe"),
                    "[identify]\n[program-tag]\ndata = LOT7-{counter:05}\ntype = 4305\n");
    std::vector<test::CommandResult> runs(4);
    std::vector<std::thread> stations;
    for (int s = 0; s < 4; ++s) {
        std::string ports;
        for (int i = 0; i < 4; ++i) {
            ports += (i == 0 ? "" : ",") + std::string("ttySL") + std::to_string(s * 4 + i);
        }
        stations.emplace_back([&, s, ports] {
            runs[static_cast<size_t>(s)] = test::RunCommand(
                Ostrel("station " + dir_.File("tag.recipe") + " --ports " + ports + " --station st" +
                       std::to_string(s) + " --lot LOT7 --results '" + server_.Uri() + "' 2>&1"));
        });
    }
    for (auto& t : stations) {
        t.join();
    }
    readers_.clear();
    for (const auto& run : runs) {
        EXPECT_EQ(run.status, 0) << run.out;
    }
    auto store = std::move(MakeStore(ParseStoreAddress(server_.Uri()).value()).value());
    ASSERT_TRUE(store->Open());
    const auto rows = store->Read({}).value();
    std::set<std::string> ports;
    std::set<std::string> tags;
    uint64_t passed = 0;
    for (const auto& row : rows) {
        ports.insert(row.Get("port"));
        tags.insert(row.Get("tag_data"));
        passed += row.Get("result") == "PASS" ? 1 : 0;
    }
    EXPECT_EQ(rows.size(), 16u);
    EXPECT_EQ(ports.size(), 16u);
    EXPECT_EQ(tags.size(), 16u);
    EXPECT_EQ(FirstBrokenLink(rows), "");
    EXPECT_EQ(store->Runs().value().size(), 4u);
    const auto report = test::RunOstrel("report '" + server_.Uri() + "' --json --by station");
    EXPECT_NE(report.out.find("\"records\":16,\"passed\":" + std::to_string(passed)), std::string::npos)
        << report.out;
}

// Lines in a file (0 when it is not there).
size_t LineCount(const std::string& path) {
    std::ifstream in(path);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        lines += line.empty() ? 0 : 1;
    }
    return lines;
}

// The server goes away under a running station and comes back: what the station could not write meanwhile
// waits in the spool, the station writes straight to the store again once it is back, and at its end it
// pushes the spool itself. Every run is in the store once, the chain is whole, and the exit is 0.
TEST_F(Line, AStationOutlastsAServerStoppedDuringItsRun) {
    ASSERT_NO_FATAL_FAILURE(StartReaders("ttySO", 2));
    test::WriteFile(dir_.File("identify.recipe"), "[identify]\n");
    const std::string spool = dir_.File("spool.jsonl");
    const std::string pidFile = dir_.File("station.pid");
    // A store of its own for every look: the test's connection does not outlive the server's stop either.
    const auto read = [&]() -> std::vector<RecordRow> {
        auto store = MakeStore(ParseStoreAddress(server_.Uri()).value());
        if (!store || !(*store)->Open()) {
            return {};
        }
        auto rows = (*store)->Read({});
        return rows ? *rows : std::vector<RecordRow>{};
    };
    const auto stored = [&] { return read().size(); };
    const auto replug = [&] {
        for (auto& reader : readers_) {
            reader->Unplug(300);
        }
    };

    test::CommandResult run;
    std::thread station([&] {
        run = test::RunCommand(Ostrel("station " + dir_.File("identify.recipe") +
                                      " --ports ttySO0,ttySO1 --watch --spool " + spool + " --results '" +
                                      server_.Uri() + "' 2>&1 & echo $! > " + pidFile + "; wait $!"));
    });
    // Two runs straight into the store; then two more while the server is away, into the spool.
    const bool direct = test::WaitUntil(30000, [&] { return stored() == 2; });
    EXPECT_TRUE(direct) << "the first runs did not reach the store";
    const bool stopped = direct && server_.Stop();
    EXPECT_TRUE(stopped);
    if (stopped) {
        replug();
        EXPECT_TRUE(test::WaitUntil(30000, [&] { return LineCount(spool) >= 2; }))
            << "the runs without the server were not spooled";
        EXPECT_TRUE(server_.Start());
        replug();
        EXPECT_TRUE(test::WaitUntil(30000, [&] { return stored() >= 4; }))
            << "the runs after the server came back did not reach it";
    }
    const bool pid = test::WaitUntil(5000, [&] { return LineCount(pidFile) == 1; });
    EXPECT_TRUE(pid);
    if (pid) {
        std::ifstream in(pidFile);
        long stationPid = 0;
        in >> stationPid;
        ::kill(static_cast<pid_t>(stationPid), SIGINT);
    }
    station.join();
    readers_.clear();

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Pushed 2 spooled records into"), std::string::npos) << run.out;
    const auto rows = read();
    std::set<std::string> keys;
    for (const auto& row : rows) {
        keys.insert(row.Get("run_id") + row.Get("port") + row.Get("start"));
    }
    std::string shown;
    for (const auto& row : rows) {
        shown += row.Get("port") + " " + row.Get("start") + "\n";
    }
    EXPECT_EQ(rows.size(), 6u) << shown << run.out;
    EXPECT_EQ(keys.size(), rows.size()) << "a record is there twice";
    EXPECT_EQ(FirstBrokenLink(rows), "");
    EXPECT_EQ(LineCount(spool), 0u) << "the spool still holds records";
}

} // namespace
} // namespace ostrel
