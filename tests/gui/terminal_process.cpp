/*
 * Runs the program as a forked child whose stderr goes into a pipe, and collects that output as
 * the test asks for it. Drain moves whatever the pipe holds into stderr_; WaitForExit alternates
 * short drains with non-blocking waitpid calls until the child is reaped or the deadline passes,
 * and Stderr drains before handing out the text. reaped_ keeps Signal and the destructor away from
 * a pid already collected.
 */
#include "terminal_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ostrel::test {

namespace {

// How often a wait for the child's exit looks again.
constexpr int kExitPollMs = 20;

} // namespace

TerminalProcess::TerminalProcess(const std::vector<std::string>& args, const std::string& workDir,
                                 const std::map<std::string, std::string>& env) {
    int fds[2];
    // On failure pid_ stays -1, so Started() reports false.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    const std::string program = std::string(OSTREL_BIN_DIR) + "/ostrel-terminal";
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    // Built before fork, so the child only points into strings that already exist.
    std::vector<char*> argv;
    for (auto& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_ = ::fork();
    // In the child, a failed chdir exits with 126 and a failed execv with 127, so a test sees
    // which step failed.
    if (pid_ == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        if (::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    stderrFd_ = fds[0];
}

TerminalProcess::~TerminalProcess() {
    // Reaped after SIGKILL so no zombie outlives the test.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (stderrFd_ >= 0) {
        ::close(stderrFd_);
    }
}

void TerminalProcess::Signal(int signal) const {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, signal);
    }
}

void TerminalProcess::Drain(int timeoutMs) {
    if (stderrFd_ < 0) {
        return;
    }
    pollfd fd{stderrFd_, POLLIN, 0};
    // The first poll waits up to timeoutMs; after a chunk arrives, timeoutMs becomes 0, so only
    // data already waiting is read.
    while (::poll(&fd, 1, timeoutMs) > 0) {
        char buffer[4096];
        const ssize_t n = ::read(stderrFd_, buffer, sizeof buffer);
        // End of file or a read error closes the pipe; later drains return at once.
        if (n <= 0) {
            ::close(stderrFd_);
            stderrFd_ = -1;
            return;
        }
        stderr_.append(buffer, static_cast<size_t>(n));
        timeoutMs = 0;
    }
}

std::optional<int> TerminalProcess::WaitForExit(int timeoutMs) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped_) {
        Drain(kExitPollMs);
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            // A child ended by a signal leaves exitStatus_ empty, so nullopt is returned.
            if (WIFEXITED(status)) {
                exitStatus_ = WEXITSTATUS(status);
            }
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
    }
    // Picks up what the child wrote just before it exited.
    Drain(0);
    return exitStatus_;
}

const std::string& TerminalProcess::Stderr() {
    Drain(0);
    return stderr_;
}

} // namespace ostrel::test
