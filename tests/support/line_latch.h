// A line sink for tests that waits for lines instead of sleeping: attached to a serial link, it counts
// the completed lines it is handed and wakes a test waiting for a count. Optionally it holds the receive
// thread inside its call for one chosen line until the test releases it, to stage what happens while a
// line has been taken in but not yet handed to every sink.
#pragma once

#include "serial/line_sink.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace ostrel::test {

// Far longer than a line on a pseudo-terminal takes, even under a sanitizer on a loaded machine: a wait
// that runs into it has failed.
inline constexpr int kLineLatchLimitMs = 10000;

class LineLatch : public LineSink {
  public:
    void OnLineCompleted(const std::string& line) override {
        std::unique_lock lock(mutex_);
        ++lines_;
        last_ = line;
        changed_.notify_all();
        if (holdAt_ != 0 && lines_ == holdAt_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
        }
    }

    void OnLineFeed() override {
        std::lock_guard lock(mutex_);
        ++feeds_;
        changed_.notify_all();
    }

    // True once at least count lines have completed, false when timeoutMs passed first.
    bool WaitForLines(uint64_t count, int timeoutMs = kLineLatchLimitMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lines_ >= count; });
    }
    // True once at least count line feeds (an LF right after a line end) came, false on time-out.
    bool WaitForLineFeeds(uint64_t count, int timeoutMs = kLineLatchLimitMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return feeds_ >= count; });
    }
    uint64_t Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::string LastLine() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

    // The receive thread will stop inside this sink at the count-th line (1 = the next first line)
    // until Release. Call before that line can arrive.
    void HoldAt(uint64_t count) {
        std::lock_guard lock(mutex_);
        holdAt_ = count;
    }
    // True once the receive thread is held; false when timeoutMs passed first.
    bool WaitUntilHeld(int timeoutMs = kLineLatchLimitMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return held_; });
    }
    // Lets a held receive thread go on; no line is held again. Safe to call at any time, also twice.
    void Release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        holdAt_ = 0;
        changed_.notify_all();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t lines_ = 0;
    uint64_t feeds_ = 0;
    std::string last_;
    uint64_t holdAt_ = 0;
    bool held_ = false;
};

// Releases the latch when the scope ends, so that a failed assertion never leaves the receive thread
// held (the link's stop would wait for it forever). Declare it after the link.
class ReleaseAtEnd {
  public:
    explicit ReleaseAtEnd(LineLatch& latch) : latch_(latch) {}
    ReleaseAtEnd(const ReleaseAtEnd&) = delete;
    ReleaseAtEnd& operator=(const ReleaseAtEnd&) = delete;
    ~ReleaseAtEnd() { latch_.Release(); }

  private:
    LineLatch& latch_;
};

} // namespace ostrel::test
