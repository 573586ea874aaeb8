// Manual-reset events with a wait-any, standing where named kernel events stand. Events live in this
// process only: two running programs never wake each other's waits. The name is kept for diagnostics.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ostrel {

inline constexpr int kWaitForever = -1;
inline constexpr int kWaitTimeout = -1; // WaitAny's result when nothing was signalled in time

class Event {
  public:
    explicit Event(std::string name = {});
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    const std::string& Name() const { return name_; }
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event is (or becomes) signalled within timeoutMs; kWaitForever waits without limit.
    bool Wait(int timeoutMs = kWaitForever);

    // The lowest index of a signalled event, waiting up to timeoutMs; kWaitTimeout when none was set.
    static int WaitAny(std::initializer_list<Event*> events, int timeoutMs);
    static int WaitAny(const std::vector<Event*>& events, int timeoutMs);

  private:
    struct Waiter;
    void AddWaiter(const std::shared_ptr<Waiter>& waiter);
    void RemoveWaiter(const std::shared_ptr<Waiter>& waiter);

    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

} // namespace ostrel
