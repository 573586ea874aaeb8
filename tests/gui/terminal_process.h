// The desktop program as a child process, for tests that treat it as a user or a service manager
// would: started with its own arguments, working directory and environment, sent signals, and waited
// for with a deadline; what it writes to stderr is kept.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ostrel::test {

class TerminalProcess {
  public:
    // Starts build/bin/ostrel-terminal with args in workDir; env entries are set (over the test's own
    // environment) in the child only. Started() tells whether the fork worked.
    TerminalProcess(const std::vector<std::string>& args, const std::string& workDir,
                    const std::map<std::string, std::string>& env);
    // Kills a child that is still running and reaps it.
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // The exit status once the child has exited normally within timeoutMs; nullopt when it was still
    // running at the deadline or ended by a signal. Collects stderr meanwhile.
    std::optional<int> WaitForExit(int timeoutMs);
    // What the child wrote to stderr so far.
    const std::string& Stderr();

  private:
    void Drain(int timeoutMs);

    pid_t pid_ = -1;
    int stderrFd_ = -1;
    std::string stderr_;
    bool reaped_ = false;
    std::optional<int> exitStatus_; // set when the child exited normally
};

} // namespace ostrel::test
