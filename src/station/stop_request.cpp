#include "station/stop_request.h"

#include <chrono>

namespace ostrel {

void StopRequest::Request() {
    std::lock_guard lock(mutex_);
    if (requested_) {
        return;
    }
    requested_ = true;
    source_.request_stop();
    for (auto& [id, hook] : hooks_) {
        hook();
    }
    asked_.notify_all();
}

bool StopRequest::Requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

bool StopRequest::PauseFor(unsigned ms) {
    std::unique_lock lock(mutex_);
    return !asked_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return requested_; });
}

StopRequest::Hook::Hook(StopRequest& request, std::function<void()> hook) : request_(request) {
    std::lock_guard lock(request_.mutex_);
    if (request_.requested_) {
        hook();
        return;
    }
    id_ = request_.nextHook_++;
    request_.hooks_.emplace(id_, std::move(hook));
}

StopRequest::Hook::~Hook() {
    if (id_ == 0) {
        return;
    }
    std::lock_guard lock(request_.mutex_);
    request_.hooks_.erase(id_);
}

} // namespace ostrel
