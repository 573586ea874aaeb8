// The system's requests to end the program, for a window that then closes the ordinary way (port
// released, settings and profile saved) instead of dying: SIGTERM, SIGINT and SIGHUP on Linux; Ctrl-C,
// Ctrl-Break and the closing of its console on Windows. A request that comes before anyone watches is
// kept until the watch starts, so one during start-up is not lost.
#pragma once

#include "platform/wake_signal.h"

#include <functional>
#include <thread>

namespace ostrel {

// Starts catching the requests. Call once, first thing in main, before other threads start; a program
// that catches them only for a while (the command line, during an update or a station run) calls it
// there and ReleaseShutdownRequests after. False when the system refused; the requests then end the
// program as they do by default. Calling it while the requests are caught changes nothing.
bool CatchShutdownRequests();
// Gives the requests back to what handled them before CatchShutdownRequests (on Linux the previous
// signal dispositions, usually the defaults that end the program) and drops any request no watch has
// taken. Call only while no ShutdownRequestWatch exists. Nothing happens when they are not caught.
void ReleaseShutdownRequests();

// Calls onRequest on a thread of its own for every request caught since CatchShutdownRequests, the
// ones that came before the watch included, until the watch is destroyed (its destructor stops and
// joins that thread). onRequest should only post the work to the thread that owns the window. Without
// CatchShutdownRequests (or when it failed) the watch does nothing.
class ShutdownRequestWatch {
  public:
    explicit ShutdownRequestWatch(std::function<void()> onRequest);
    ShutdownRequestWatch(const ShutdownRequestWatch&) = delete;
    ShutdownRequestWatch& operator=(const ShutdownRequestWatch&) = delete;
    ~ShutdownRequestWatch();

  private:
    void Run();

    std::function<void()> onRequest_;
    WakeSignal stop_;
    std::thread thread_;
};

} // namespace ostrel
