// The built programs together: ostrel-reader-sim registers its port, `ostrel` lists it and talks to it,
// and the port is gone once the virtual reader has ended.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path kBinDir = OSTREL_BIN_DIR;

// Runs a shell command line and returns its standard output and exit status.
struct Output {
    std::string text;
    int status = -1;
};

Output RunShell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.text.append(buffer, n);
    }
    const int raw = ::pclose(pipe);
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The virtual reader as a child process, with its first line of output.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<char*> argv;
            const std::string program = (kBinDir / "ostrel-reader-sim").string();
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() {
        Terminate();
        if (out_ >= 0) {
            ::close(out_);
        }
    }

    // The first line it prints, waiting up to timeoutMs.
    std::string FirstLine(int timeoutMs) {
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                break;
            }
            char c[256];
            const ssize_t n = ::read(out_, c, sizeof c);
            if (n <= 0) {
                break;
            }
            line.append(c, static_cast<size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

    // Sends SIGTERM and returns the exit status (-1 when it did not exit normally).
    int Terminate() {
        if (pid_ <= 0) {
            return -1;
        }
        ::kill(pid_, SIGTERM);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        pid_ = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

class SimBinaries : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kBinDir / "ostrel-reader-sim") || !fs::exists(kBinDir / "ostrel")) {
            GTEST_SKIP() << "ostrel-reader-sim or ostrel not built in " << kBinDir;
        }
        // Private runtime and configuration folders: the programs find each other there and leave the
        // user's own untouched.
        home_ = fs::temp_directory_path() / ("ostrel-sim-bin-" + std::to_string(::getpid()));
        fs::create_directories(home_ / "run");
        fs::create_directories(home_ / "config");
        fs::permissions(home_ / "run", fs::perms::owner_all);
        Save("XDG_RUNTIME_DIR", (home_ / "run").string());
        Save("XDG_CONFIG_HOME", (home_ / "config").string());
        name_ = "ttyVRbin" + std::to_string(::getpid());
    }
    void TearDown() override {
        for (const auto& [key, value] : saved_) {
            if (value) {
                ::setenv(key.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(key.c_str());
            }
        }
        std::error_code ec;
        fs::remove_all(home_, ec);
    }
    void Save(const std::string& key, const std::string& value) {
        const char* old = std::getenv(key.c_str());
        saved_.emplace_back(key, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(key.c_str(), value.c_str(), 1);
    }
    std::string Ostrel(const std::string& args) const { return (kBinDir / "ostrel").string() + " " + args; }

    fs::path home_;
    std::string name_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

bool ListsLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST_F(SimBinaries, PortIsListedWhileItRunsAndGoneAfterwards) {
    SimProcess sim({"--name", name_});
    const std::string banner = sim.FirstLine(5000);
    EXPECT_TRUE(std::regex_match(banner, std::regex("Virtual reader on " + name_ + " \\(/dev/pts/[0-9]+\\)")))
        << banner;

    const Output running = RunShell(Ostrel("ports"));
    EXPECT_EQ(running.status, 0);
    EXPECT_TRUE(ListsLine(running.text, name_)) << running.text;

    EXPECT_EQ(sim.Terminate(), 0);
    const Output after = RunShell(Ostrel("ports"));
    EXPECT_FALSE(ListsLine(after.text, name_)) << after.text;
    EXPECT_FALSE(fs::is_symlink(home_ / "run" / "ostrel-terminal" / "ports" / name_));
}

TEST_F(SimBinaries, SendVerPrintsTheVersionLine) {
    SimProcess sim({"--name", name_, "--cpu", "STM32L452"});
    ASSERT_FALSE(sim.FirstLine(5000).empty());
    const Output out = RunShell(Ostrel("--port " + name_ + " send VER"));
    EXPECT_EQ(out.status, 0);
    EXPECT_TRUE(
        std::regex_search(out.text, std::regex("^OSTREL LF READER FW .* STM32L452 IMAGE [0-9A-F]{8}\r?\n")))
        << out.text;
}

TEST_F(SimBinaries, ANameThatWouldHideADeviceIsRefused) {
    // /dev/tty exists on every Unix; ttyS0 on most PCs, and is the case a user meets.
    for (const std::string name : {"tty", "ttyS0"}) {
        if (!fs::exists("/dev/" + name)) {
            continue;
        }
        // Bounded: a virtual reader that took the name would serve until stopped.
        const Output out =
            RunShell("timeout 10 " + (kBinDir / "ostrel-reader-sim").string() + " --name " + name + " 2>&1");
        EXPECT_EQ(out.status, 2) << out.text;
        EXPECT_NE(out.text.find("/dev/" + name + " exists"), std::string::npos) << out.text;
        EXPECT_FALSE(fs::is_symlink(home_ / "run" / "ostrel-terminal" / "ports" / name));
    }
}

} // namespace
