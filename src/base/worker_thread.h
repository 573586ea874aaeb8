// The one way a module runs work on a thread of its own: an owned worker with a cooperative stop
// request, joined before its owner goes away. The join is the acknowledgement that the thread has
// finished; there is no separate handshake.
#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

namespace ostrel {

// Owns at most one running thread. The thread's function receives a stop token and returns soon after
// stop is requested. A loop checks token.stop_requested(); a blocking wait (poll() on a port, a wait on
// the platform's wake signal) is ended by the wake function given to Start, which RequestStop calls
// right after it has set the stop request:
//
//     worker_.Start([this](std::stop_token stop) { Loop(std::move(stop)); }, [this] { wake_.Signal(); });
//
// The thread looks at its token after every wake-up, so a stop is never missed. A wake function rather
// than a std::stop_callback on the token: a callback's removal waits for a callback that runs on the
// requesting thread, on a semaphore that MinGW-w64's C++ library could leave unreleased (ostrel.exe hung
// at the end of a command that way under Wine; the Windows build now takes POSIX semaphores, see
// CMakeLists.txt), and a plain function needs no such wait at all.
//
// Start, RequestStop and Join are called by the owner, never from the worker itself.
class WorkerThread {
  public:
    WorkerThread() = default;
    // Requests stop and joins.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs body on a new thread. A thread started earlier is first asked to stop and joined. wake, when
    // given, is what ends the thread's blocking waits (it sets the wake signal they watch); RequestStop
    // calls it on the owner's thread. Throws std::system_error when the system cannot create a thread.
    void Start(std::function<void(std::stop_token)> body, std::function<void()> wake = {});
    // Asks the thread to stop and wakes it; returns at once. Nothing happens when no thread runs.
    void RequestStop();
    // Waits until the thread has returned. Nothing happens when no thread was started.
    void Join();
    // True from Start until the thread's function has returned.
    bool Running() const { return running_.load(); }
    // True from Start until Join (or the next Start) has joined the thread, whether or not its function
    // has returned yet. For the owner's thread only.
    bool Started() const { return thread_.joinable(); }

  private:
    std::atomic<bool> running_{false};
    std::function<void()> wake_;
    std::jthread thread_;
};

} // namespace ostrel
