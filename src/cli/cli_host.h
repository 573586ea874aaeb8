// The command-line host: message boxes go to stderr, posted work runs on the main thread's queue,
// file dialogs answer with the path given on the command line.
#pragma once

#include "platform/host.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::cli {

class CliHost : public DialogHost {
  public:
    int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override;
    void UpdateData(bool) override {}
    void Refresh() override {}
    void Post(std::function<void()> fn) override;
    void SetTimer(int id, int intervalMs, std::function<void()> fn) override;
    void KillTimer(int id) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
    bool ConfigurePort(const std::string&, ComSettings&) override { return false; }

    // The answer to the next file dialog (a path from the command line).
    void SetFileAnswer(std::optional<std::string> path) { fileAnswer_ = std::move(path); }
    // Runs posted work and due timers for up to timeoutMs, or until stop() returns true. Sleeps until
    // work is posted or a timer is due; stop() is asked after each round of work, so a condition that
    // no posted work changes (a flag set by a signal handler) is seen at the latest after timeoutMs.
    void RunUntil(const std::function<bool()>& stop, int timeoutMs);
    // Runs what is queued now.
    void RunPending();
    // Every message box text shown so far.
    const std::vector<std::string>& Messages() const { return messages_; }

  private:
    struct Timer {
        int intervalMs;
        uint64_t due;
        std::function<void()> fn;
    };
    std::mutex mutex_;
    std::condition_variable posted_; // work was posted
    std::deque<std::function<void()>> queue_;
    std::map<int, Timer> timers_;
    std::optional<std::string> fileAnswer_;
    std::vector<std::string> messages_;
};

} // namespace ostrel::cli
