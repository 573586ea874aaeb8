// Manual-reset events with a wait-any, standing where named kernel events stand. Events live in this
// process only: two running programs never wake each other's waits, and two events of the same name are
// two events. The name is kept for diagnostics. A mutex and condition variable on Linux, an unnamed
// kernel event on Windows.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {

inline constexpr int kWaitForever = -1;
inline constexpr int kWaitTimeout = -1; // WaitAny's result when nothing was signalled in time

// The most events one WaitAny takes (the Windows wait's limit); more is a programmer error (asserted).
inline constexpr size_t kMaxWaitAnyEvents = 64;

class Event {
  public:
    // A new event, not signalled. Should the system refuse one (Windows, out of handles), the event
    // never becomes signalled and its waits time out.
    explicit Event(std::string name = {});
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event();

    const std::string& Name() const { return name_; }
    // Signals the event; it stays signalled until Reset. Every waiter wakes. Callable from any thread.
    void Set();
    // Clears the signal. Callable from any thread.
    void Reset();
    bool IsSet() const;
    // True when the event is (or becomes) signalled within timeoutMs; kWaitForever waits without limit.
    bool Wait(int timeoutMs = kWaitForever);

    // The lowest index of a signalled event, waiting up to timeoutMs (kWaitForever: no limit);
    // kWaitTimeout when none was set in time. At most kMaxWaitAnyEvents events; none at all just waits
    // out the time.
    static int WaitAny(std::initializer_list<Event*> events, int timeoutMs);
    static int WaitAny(const std::vector<Event*>& events, int timeoutMs);

  private:
    // What the system keeps for the event (each backend defines it).
    struct State;

    std::string name_;
    std::unique_ptr<State> state_;
};

} // namespace ostrel
