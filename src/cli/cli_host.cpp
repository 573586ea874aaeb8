#include "cli/cli_host.h"

#include "base/shown_text.h"
#include "cli/output_lines.h"
#include "platform/ticks.h"

#include <algorithm>
#include <chrono>

namespace ostrel::cli {

int CliHost::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(text);
    }
    // Failures carry the caption, so a script's log says what kind of message it was. A reader's CR or
    // LF inside the text never reaches the terminal raw: each line of the text is a line of its own.
    std::string line = icon == MsgIcon::Error && !caption.empty() ? caption + ": " : std::string();
    bool lineEnd = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            lineEnd = true;
            continue;
        }
        if (lineEnd) {
            line += '\n';
            lineEnd = false;
        }
        line += c;
    }
    // A port name or a reply with an ESC in it is shown, not obeyed by the terminal.
    ErrLine(EscapeControls(line));
    return kIdOk;
}

void CliHost::Post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    posted_.notify_one();
}

void CliHost::SetTimer(int id, int intervalMs, std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    timers_[id] = Timer{intervalMs, GetTickCount64() + static_cast<uint64_t>(intervalMs), std::move(fn)};
}

void CliHost::KillTimer(int id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

std::optional<std::string> CliHost::ChooseFile(const FileDialogRequest&) {
    return fileAnswer_;
}

void CliHost::RunPending() {
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(mutex_);
        work.swap(queue_);
    }
    for (auto& fn : work) {
        fn();
    }
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        const uint64_t now = GetTickCount64();
        for (auto& [id, timer] : timers_) {
            if (now >= timer.due) {
                timer.due = now + static_cast<uint64_t>(timer.intervalMs);
                due.push_back(timer.fn);
            }
        }
    }
    for (auto& fn : due) {
        fn();
    }
}

void CliHost::RunUntil(const std::function<bool()>& stop, int timeoutMs) {
    const uint64_t end = GetTickCount64() + static_cast<uint64_t>(timeoutMs);
    while (!stop()) {
        RunPending();
        const uint64_t now = GetTickCount64();
        if (now >= end || stop()) {
            break;
        }
        // Asleep until work is posted, a timer is due or the time is up: no tick of its own.
        std::unique_lock lock(mutex_);
        uint64_t wakeAt = end;
        for (const auto& [id, timer] : timers_) {
            wakeAt = std::min(wakeAt, timer.due);
        }
        if (wakeAt > now) {
            posted_.wait_for(lock, std::chrono::milliseconds(wakeAt - now),
                             [this] { return !queue_.empty(); });
        }
    }
    RunPending();
}

} // namespace ostrel::cli
