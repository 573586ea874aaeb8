// A command line run by the shell as a process of its own, in the background, so that a signal sent to
// it reaches the program itself: for tests that stop a running program the way an operator does.
#pragma once

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ostrel::test {

class Background {
  public:
    // Starts commandLine (variable assignments, the program, its arguments and redirections).
    explicit Background(const std::string& commandLine) {
        const std::string exec = "exec env " + commandLine;
        const char* argv[] = {"/bin/sh", "-c", exec.c_str(), nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid_ = -1;
        }
    }
    // A process still running is killed and reaped.
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // True when the process was started.
    bool Running() const { return pid_ > 0; }
    // Sends signal to the process.
    void Signal(int signal) { kill(pid_, signal); }
    // Ctrl-C, as a terminal sends it.
    void Interrupt() { Signal(SIGINT); }
    // Waits for the end: the exit status, or 128 + the signal that ended it.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
};

} // namespace ostrel::test
