// `ostrel monitor` as an operator uses it against the virtual reader on a real pseudo-terminal: tag
// reads printed as they come in each output form, a count and a duration that end the watch, the
// operator's signals ending it with exit 0, and a reader pulled out and plugged back in mid-watch.
#include "cli/monitor_command.h"
#include "support/json_reader.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrel {
namespace {

// Far longer than a line or a process start takes on a loaded machine: a wait that runs into it has
// failed.
constexpr int kLineLimitMs = 10000;
// How long a line searched for may take to come among others (ms).
constexpr int kSearchLimitMs = 60000;
// The virtual reader's tag reads: often enough that lines come quickly, rare enough for any machine.
constexpr double kTagReadsPerSecond = 50;

// ------------------------------------------------------------------ the time stamp

struct StampCase {
    const char* name;
    const char* tz; // a POSIX TZ value with a fixed offset, so the row does not depend on the machine
    std::time_t utcSeconds;
    int millisecond;
    const char* iso;
    const char* plain;
};

class MonitorStampTest : public testing::TestWithParam<StampCase> {
  protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) {
            oldTz_ = tz;
        }
        ::setenv("TZ", GetParam().tz, 1);
        ::tzset();
    }
    void TearDown() override {
        if (oldTz_) {
            ::setenv("TZ", oldTz_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    std::optional<std::string> oldTz_;
};

TEST_P(MonitorStampTest, ShowsLocalTimeWithItsOffset) {
    const auto when = std::chrono::system_clock::from_time_t(GetParam().utcSeconds) +
                      std::chrono::milliseconds(GetParam().millisecond);
    const cli::MonitorStamp stamp = cli::StampOf(when);
    EXPECT_EQ(cli::IsoStampText(stamp), GetParam().iso);
    EXPECT_EQ(cli::PlainStampText(stamp), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, MonitorStampTest,
    testing::Values(
        // 2026-12-31 20:00:00 UTC is already the new year east of UTC by five and a half hours.
        StampCase{"EastAcrossNewYear", "XST-5:30", 1798747200, 250, "2027-01-01T01:30:00.250+05:30",
                  "2027-01-01 01:30:00.250"},
        // 2027-01-01 01:00:00 UTC is still the old year three hours west.
        StampCase{"WestBackAcrossNewYear", "YST+3", 1798765200, 999, "2026-12-31T22:00:00.999-03:00",
                  "2026-12-31 22:00:00.999"},
        StampCase{"Utc", "UTC0", 1782909296, 7, "2026-07-01T12:34:56.007+00:00", "2026-07-01 12:34:56.007"}),
    [](const testing::TestParamInfo<StampCase>& row) { return std::string(row.param.name); });

// ------------------------------------------------------------------ against the virtual reader

// ostrel monitor as a child process: stdout and stderr through one pipe the test reads line by line as
// they come, so that the notes and the lines are seen in the order they were written.
class MonitorProcess {
  public:
    explicit MonitorProcess(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        // The signals the test sends act as they would from a shell, whatever the test runner set.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&defaults, signal);
        }
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const std::string program = std::string(OSTREL_BIN_DIR) + "/ostrel";
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    MonitorProcess(const MonitorProcess&) = delete;
    MonitorProcess& operator=(const MonitorProcess&) = delete;
    ~MonitorProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    bool Started() const { return pid_ > 0; }
    // The next line it wrote (without its LF), or nothing when none came within timeoutMs or the output
    // ended.
    std::optional<std::string> NextLine(int timeoutMs) {
        for (;;) {
            if (const size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                all_ += line + "\n";
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    // Reads lines until one matches pattern; false when the output ended, went quiet, or went on for
    // kSearchLimitMs without it (a stream of tag reads never goes quiet).
    bool ReadUntil(const std::regex& pattern) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSearchLimitMs);
        while (std::chrono::steady_clock::now() < giveUp) {
            const auto line = NextLine(kLineLimitMs);
            if (!line) {
                return false;
            }
            if (std::regex_search(*line, pattern)) {
                return true;
            }
        }
        return false;
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    // Reads the rest of the output and returns the exit status (-1 when it did not exit normally, -2 when
    // it was still writing or silent without ending after kLineLimitMs: then it is killed).
    int Finish() {
        bool ended = false;
        while (!ended) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, kLineLimitMs) <= 0) {
                break;
            }
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            ended = n <= 0;
            if (n > 0) {
                buffer_.append(chunk, static_cast<size_t>(n));
            }
        }
        all_ += buffer_;
        buffer_.clear();
        if (!ended) {
            ::kill(pid_, SIGKILL);
        }
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        pid_ = -1;
        if (!ended) {
            return -2;
        }
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // Everything read so far.
    const std::string& All() const { return all_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::string all_;
};

// A tag read as the virtual reader reports it.
const std::regex kTagRead("^999[0-9]{12}$");

class MonitorCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        // The virtual reader registers its port here and the child finds it; the user's own session
        // and profile are not touched.
        for (const char* key : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(key);
            saved_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(key, dir_.Path().c_str(), 1);
        }
    }
    void TearDown() override {
        reader_.reset();
        for (const auto& [key, value] : saved_) {
            if (value) {
                ::setenv(key.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(key.c_str());
            }
        }
    }
    void StartReader(double tagReadsPerSecond) {
        sim::VirtualReaderOptions options;
        options.name = port_;
        options.tagReadsPerSecond = tagReadsPerSecond;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader_->Start(&error)) {
            GTEST_SKIP() << "no virtual reader: " << error;
        }
    }
    // ostrel with args; stdout returned, stderr into err.txt.
    test::CommandResult Ostrel(const std::string& args) {
        return test::RunCommand("('" + std::string(OSTREL_BIN_DIR) + "/ostrel' --port " + port_ + " " + args +
                                " 2>'" + dir_.File("err.txt") + "')");
    }
    std::string Err() const { return test::ReadFile(dir_.File("err.txt")); }

    const std::string port_ = "ttyVRmon" + std::to_string(::getpid());
    test::TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct FormatCase {
    const char* name;
    const char* options;
    const char* line; // what each line on stdout looks like
};

class MonitorFormatTest : public MonitorCliTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(MonitorFormatTest, PrintsExactlyCountTagReadsInItsForm) {
    ASSERT_NO_FATAL_FAILURE(StartReader(kTagReadsPerSecond));
    if (IsSkipped()) {
        return;
    }
    const auto run = Ostrel(std::string("monitor --count 5 ") + GetParam().options);
    ASSERT_EQ(run.status, 0) << Err();
    const auto lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    const std::regex form(GetParam().line);
    for (const auto& line : lines) {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
        if (std::string(GetParam().options).find("--json") != std::string::npos) {
            const auto parsed = test::JsonReader::Parse(line);
            ASSERT_TRUE(parsed) << line;
            EXPECT_TRUE(std::regex_match((*parsed)["line"].text, kTagRead)) << line;
        }
    }
    // Notes go to stderr: the port, and how many lines came.
    EXPECT_NE(Err().find("5 lines from " + port_), std::string::npos) << Err();
}

INSTANTIATE_TEST_SUITE_P(
    Forms, MonitorFormatTest,
    testing::Values(
        FormatCase{"LocalTimeInFront", "",
                   "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} 999[0-9]{12}$"},
        FormatCase{"NoTime", "--no-time", "^999[0-9]{12}$"},
        FormatCase{"Json", "--json",
                   "^\\{\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}[+-][0-9]{"
                   "2}:[0-9]{2}\","
                   "\"line\":\"999[0-9]{12}\"\\}$"},
        FormatCase{"JsonNoTime", "--json --no-time", "^\\{\"time\":null,\"line\":\"999[0-9]{12}\"\\}$"}),
    [](const testing::TestParamInfo<FormatCase>& row) { return std::string(row.param.name); });

TEST_F(MonitorCliTest, DurationEndsAQuietWatchAndBadLimitsAreUsageErrors) {
    ASSERT_NO_FATAL_FAILURE(StartReader(0));
    if (IsSkipped()) {
        return;
    }
    const auto quiet = Ostrel("monitor --duration 0.3");
    EXPECT_EQ(quiet.status, 0) << Err();
    EXPECT_EQ(quiet.out, "");
    EXPECT_NE(Err().find("0 lines from " + port_), std::string::npos) << Err();

    EXPECT_EQ(Ostrel("monitor --count 0").status, 2);
    EXPECT_NE(Err().find("--count takes a whole number"), std::string::npos) << Err();
    EXPECT_EQ(Ostrel("monitor --duration soon").status, 2);
    EXPECT_NE(Err().find("--duration takes seconds"), std::string::npos) << Err();
}

TEST_F(MonitorCliTest, AnOutputThatCannotBeWrittenEndsTheWatchWithExitOne) {
    ASSERT_NO_FATAL_FAILURE(StartReader(kTagReadsPerSecond));
    if (IsSkipped()) {
        return;
    }
    // A full disk: the lines would be lost, so the watch must not go on or end as a success.
    const auto full = Ostrel("monitor --duration 30 >/dev/full");
    EXPECT_EQ(full.status, 1) << Err();
    EXPECT_NE(Err().find("cannot write the monitor's output: No space left on device"), std::string::npos)
        << Err();
}

TEST_F(MonitorCliTest, AClosedOutputFailsTheWatchAlsoWhenNoLineCame) {
    ASSERT_NO_FATAL_FAILURE(StartReader(0)); // a silent reader: nothing is ever written
    if (IsSkipped()) {
        return;
    }
    const auto closed = Ostrel("monitor --duration 0.3 >&-");
    EXPECT_EQ(closed.status, 1) << Err();
    EXPECT_NE(Err().find("cannot write the monitor's output: Bad file descriptor"), std::string::npos)
        << Err();
}

class MonitorSignalTest : public MonitorCliTest, public testing::WithParamInterface<int> {};

TEST_P(MonitorSignalTest, EndsTheWatchWithExitZero) {
    ASSERT_NO_FATAL_FAILURE(StartReader(kTagReadsPerSecond));
    if (IsSkipped()) {
        return;
    }
    MonitorProcess monitor({"--port", port_, "monitor", "--no-time"});
    ASSERT_TRUE(monitor.Started());
    ASSERT_TRUE(monitor.ReadUntil(kTagRead)) << monitor.All();
    monitor.Signal(GetParam());
    EXPECT_EQ(monitor.Finish(), 0) << monitor.All();
    EXPECT_TRUE(std::regex_search(monitor.All(), std::regex("\n[0-9]+ lines? from " + port_ + "\n$")))
        << monitor.All();
}

INSTANTIATE_TEST_SUITE_P(Signals, MonitorSignalTest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& row) {
                             return std::string(row.param == SIGINT    ? "CtrlC"
                                                : row.param == SIGTERM ? "Sigterm"
                                                                       : "Sighup");
                         });

TEST_F(MonitorCliTest, AReaderPulledOutAndPluggedBackIsWatchedOn) {
    ASSERT_NO_FATAL_FAILURE(StartReader(kTagReadsPerSecond));
    if (IsSkipped()) {
        return;
    }
    MonitorProcess monitor({"--port", port_, "monitor", "--no-time"});
    ASSERT_TRUE(monitor.Started());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(monitor.ReadUntil(kTagRead)) << monitor.All();
    }

    reader_->Unplug(500);
    ASSERT_TRUE(
        monitor.ReadUntil(std::regex("^connection to " + port_ + " lost: .+; waiting for it to come back$")))
        << monitor.All();
    ASSERT_TRUE(monitor.ReadUntil(std::regex("^reconnected$"))) << monitor.All();
    // Tag reads again, from the same monitor: nothing was restarted by hand.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(monitor.ReadUntil(kTagRead)) << monitor.All();
    }
    monitor.Signal(SIGTERM);
    EXPECT_EQ(monitor.Finish(), 0) << monitor.All();
    // Every line on the stream is a tag read (the one the plug cut may have lost its start) or one of
    // the monitor's notes.
    for (const auto& line : LinesOf(monitor.All())) {
        EXPECT_TRUE(std::regex_search(line, std::regex("999[0-9]{12}$")) ||
                    std::regex_match(line, std::regex("^(using|monitoring) " + port_ + " .*")) ||
                    std::regex_match(line, std::regex("^connection to " + port_ +
                                                      " lost: .+; waiting for it to come back$")) ||
                    line == "reconnected" ||
                    std::regex_match(line, std::regex("^[0-9]+ lines from " + port_ + "$")))
            << line;
    }
}

} // namespace
} // namespace ostrel
