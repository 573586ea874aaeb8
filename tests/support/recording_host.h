// A dialog host for tests: records every message box, answers file and port dialogs from a script,
// and runs posted work when asked (RunPending), on the test's own thread.
#pragma once

#include "platform/host.h"

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

// One MessageBox call as it came; tests find them in `messages`, in call order.
struct RecordedMessage {
    std::string text;
    std::string caption;
    MsgIcon icon;
};

// Only MessageBox, UpdateData, Post, RunPending and Texts take `mutex_`. The other records
// (refreshes, timers, file and port requests) are changed without it.
class RecordingHost : public DialogHost {
  public:
    // Each call is recorded, then answered with `messageAnswer`, which is kIdOk until the test
    // sets another value.
    int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override {
        std::lock_guard lock(mutex_);
        messages.push_back({text, caption, icon});
        return messageAnswer;
    }
    // `save` true counts in `pulls`, false counts in `pushes`.
    void UpdateData(bool save) override {
        std::lock_guard lock(mutex_);
        (save ? pulls : pushes)++;
    }
    void Refresh() override { refreshes++; }
    void Post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        posted.push_back(std::move(fn));
    }
    // The interval is ignored and nothing fires on its own; a test runs a timer by calling its
    // function from `timers`. The same id set twice is kept twice, and KillTimer removes every
    // entry with that id.
    void SetTimer(int id, int, std::function<void()> fn) override { timers.emplace_back(id, std::move(fn)); }
    void KillTimer(int id) override {
        std::erase_if(timers, [id](const auto& t) { return t.first == id; });
    }
    // Every request is recorded. Answers are taken from `fileAnswers` in order; an empty queue
    // answers nullopt, the same as a queued nullopt.
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) {
            return std::nullopt;
        }
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
    // Records the port name and the settings as passed in. Without `portAnswer` it returns false
    // and leaves `settings` unchanged; otherwise it overwrites them.
    bool ConfigurePort(const std::string& portName, ComSettings& settings) override {
        configuredPorts.push_back(portName);
        seenSettings = settings;
        if (!portAnswer) {
            return false;
        }
        settings = *portAnswer;
        return true;
    }

    // Runs the posted work queued so far; returns how many ran.
    int RunPending() {
        // The queue is swapped out under the lock and run outside it, so work may Post more
        // without blocking. Work posted while this runs waits for the next RunPending.
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(posted);
        }
        for (auto& fn : work) {
            fn();
        }
        return static_cast<int>(work.size());
    }
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& m : messages) {
            out.push_back(m.text);
        }
        return out;
    }

    std::vector<RecordedMessage> messages;
    int messageAnswer = kIdOk;
    int pulls = 0, pushes = 0, refreshes = 0;
    std::deque<std::function<void()>> posted;
    std::vector<std::pair<int, std::function<void()>>> timers;
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<FileDialogRequest> fileRequests;
    std::optional<ComSettings> portAnswer;
    std::optional<ComSettings> seenSettings;
    std::vector<std::string> configuredPorts;

  private:
    mutable std::mutex mutex_;
};

} // namespace ostrel::test
