// One background thread with a cooperative stop request, joined before its owner goes away.
#pragma once

#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

namespace ostrel {

// Owns at most one running thread. The thread's function receives a stop token and should return soon
// after stop is requested (a loop checks token.stop_requested(), or a wait is woken through a
// std::stop_callback). Start, RequestStop and Join are called by the owner, never from the worker itself.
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

  private:
    std::atomic<bool> running_{false};
    std::jthread thread_;
};

} // namespace ostrel
