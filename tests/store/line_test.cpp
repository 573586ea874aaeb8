// A line as it runs: four `ostrel station` processes, each on four of 16 virtual readers, writing to
// one PostgreSQL at once. Every record is there once, every {counter} number differs, and the report's
// yields equal a count by hand.
#include "pg_server.h"
#include "station/results_report.h"
#include "station/results_store.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>

namespace ostrel {
namespace {

TEST(Line, FourStationsOnSixteenReadersShareOnePostgreSql) {
    test::PgServer server;
    if (!server.Unavailable().empty()) {
        GTEST_SKIP() << server.Unavailable();
    }
    const test::TempDir dir;
    const test::TempDir runtime;
    // The virtual readers register their ports in the runtime folder the stations look in.
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = old != nullptr ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    std::vector<std::unique_ptr<sim::VirtualReader>> readers;
    for (int i = 0; i < 16; ++i) {
        sim::VirtualReaderOptions options;
        options.name = "ttySL" + std::to_string(i);
        readers.push_back(std::make_unique<sim::VirtualReader>(options));
        ASSERT_TRUE(readers.back()->Start());
    }
    test::WriteFile(dir.File("tag.recipe"),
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
                "XDG_CONFIG_HOME=" + dir.Path() + " XDG_RUNTIME_DIR=" + runtime.Path() + " " +
                OSTREL_BIN_DIR + "/ostrel station " + dir.File("tag.recipe") + " --ports " + ports +
                " --station st" + std::to_string(s) + " --lot LOT7 --results '" + server.Uri() + "' 2>&1");
        });
    }
    for (auto& t : stations) {
        t.join();
    }
    readers.clear();
    if (old != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    } else {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    for (const auto& run : runs) {
        EXPECT_EQ(run.status, 0) << run.out;
    }
    auto store = std::move(MakeStore(ParseStoreAddress(server.Uri()).value()).value());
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
    const auto report = test::RunOstrel("report '" + server.Uri() + "' --json --by station");
    EXPECT_NE(report.out.find("\"records\":16,\"passed\":" + std::to_string(passed)), std::string::npos)
        << report.out;
}

} // namespace
} // namespace ostrel
