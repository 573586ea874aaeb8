/*
 * Runs a module's worker on an owned std::jthread. Start stops and joins any earlier thread before
 * it starts the new one. RequestStop sets the stop token before it calls the wake function, and
 * the destructor does both.
 */
#include "base/worker_thread.h"

#include <cassert>
#include <utility>

namespace ostrel {

WorkerThread::~WorkerThread() {
    RequestStop();
    Join();
}

void WorkerThread::Start(std::function<void(std::stop_token)> body, std::function<void()> wake) {
    RequestStop();
    Join();
    wake_ = std::move(wake);
    running_.store(true);
    try {
        thread_ = std::jthread([this, body = std::move(body)](std::stop_token token) {
            body(std::move(token));
            // The thread clears the flag itself once body returns, so Running can turn false
            // before Join.
            running_.store(false);
        });
    } catch (...) {
        running_.store(false);
        throw;
    }
}

void WorkerThread::RequestStop() {
    if (thread_.joinable()) {
        // The request first: the thread that wakes must find it.
        thread_.request_stop();
        if (wake_) {
            wake_();
        }
    }
}

void WorkerThread::Join() {
    if (!thread_.joinable()) {
        return;
    }
    assert(thread_.get_id() != std::this_thread::get_id() && "a worker cannot join itself");
    thread_.join();
}

} // namespace ostrel
