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
// stop is requested. A loop checks token.stop_requested(); a blocking wait is ended by the token
// itself (std::condition_variable_any's waits take it) or, for a wait in the system (poll() on a port),
// by a std::stop_callback that the function installs to set the platform's wake signal that wait
// watches:
//
//     std::stop_callback onStop(token, [this] { wake_.Signal(); });
//
// Start, RequestStop and Join are called by the owner, never from the worker itself.
class WorkerThread {
  public:
    WorkerThread() = default;
    // Requests stop and joins.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs body on a new thread. A thread started earlier is first asked to stop and joined.
    // Throws std::system_error when the system cannot create a thread.
    void Start(std::function<void(std::stop_token)> body);
    // Asks the thread to stop; returns at once. Nothing happens when no thread runs.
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
    std::jthread thread_;
};

} // namespace ostrel
