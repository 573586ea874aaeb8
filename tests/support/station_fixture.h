// What a test of `ostrel station` or of the station engine stands on: a scratch folder for recipes,
// images and logs (also the program's private profile), the runtime folder where its virtual readers
// register their ports, those readers, and the command line that runs the built program against them;
// PgStationFixture adds a PostgreSQL server of the test's own for stations that write to one.
#pragma once

#include "support/pg_server.h"
#include "support/run_command.h"
#include "support/runtime_folder.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ostrel::test {

// The lines of text, without their ends.
std::vector<std::string> Lines(const std::string& text);

class StationFixture : public testing::Test {
  protected:
    void TearDown() override { readers_.clear(); }

    // Starts a virtual reader under options.name with its port registered; the erase takes no time.
    sim::VirtualReader& StartReader(sim::VirtualReaderOptions options);
    sim::VirtualReader& StartReader(const std::string& name);
    // The shell command line of the built ostrel with args, its profile in the scratch folder and the
    // test's runtime folder.
    std::string Ostrel(const std::string& args) const;
    // Whether the program is built (a test that runs it skips itself when not).
    static bool OstrelBuilt();

    // The members are declared in the order they must outlive each other: the readers go first.
    TempDir dir_;
    RuntimeFolder runtime_;
    std::vector<std::unique_ptr<sim::VirtualReader>> readers_;
};

// The station fixture with a PostgreSQL server of the test's own; the test is skipped, with the server's
// reason, when the server does not run.
class PgStationFixture : public StationFixture {
  protected:
    void SetUp() override {
        if (!server_.Unavailable().empty()) {
            GTEST_SKIP() << server_.Unavailable();
        }
    }

    PgServer server_;
};

} // namespace ostrel::test
