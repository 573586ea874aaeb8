// Ctrl-C (and SIGTERM, SIGHUP; Ctrl-Break and a closing console on Windows) while a long command runs:
// for as long as the watch exists a request is noted instead of ending the program, so that the
// command can stop its work the orderly way (an update after its current step, a station after each
// reader's step). Built on the window's shutdown watch; before and after, the requests do what they did
// before (by default: end the program).
#pragma once

#include "platform/shutdown_request.h"

#include <atomic>
#include <functional>

namespace ostrel::cli {

class InterruptWatch {
  public:
    // Starts catching the requests. onInterrupt, when given, is called on the watch's own thread after
    // each request, once Interrupted() is true; it should only wake the thread that acts on it
    // (CliHost::Post). Should the system refuse to catch them, the watch notes nothing and a request ends the
    // program as before. One watch at a time.
    explicit InterruptWatch(std::function<void()> onInterrupt = {});
    // Stops watching and gives the requests back to their previous handling.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // True once a request has come since the watch started (and from then on).
    bool Interrupted() const { return interrupted_.load(); }

  private:
    // Catches on construction, releases on destruction: declared before the watch, so it catches
    // before the watch starts and releases after the watch has stopped.
    struct Catch {
        Catch() { CatchShutdownRequests(); }
        ~Catch() { ReleaseShutdownRequests(); }
        Catch(const Catch&) = delete;
        Catch& operator=(const Catch&) = delete;
    };

    std::function<void()> onInterrupt_;
    std::atomic<bool> interrupted_{false};
    Catch catch_;
    ShutdownRequestWatch watch_;
};

} // namespace ostrel::cli
