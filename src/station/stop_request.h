// A stop request for one reader's run, asked from the station's main thread and seen by the run's
// thread and the update it starts. Waits on it wake at once when it is asked. A hook lets a blocking
// step (the hand-over to the bootloader) be asked to end; hooks run on the requesting thread under the
// request's own lock, so a hook's removal waits for a hook that is running and the object a hook reaches
// can never go away under it. The request's lock is taken by nobody while holding another lock, and a
// hook must only ask (never wait for a thread that takes a lock the requester holds).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>

namespace ostrel {

class StopRequest {
  public:
    // Asks the run to end; runs every hook once. A second call does nothing.
    void Request();
    bool Requested() const;
    // For code that only polls between its steps (the bootloader probe, the listing wait).
    std::stop_token Token() const { return source_.get_token(); }
    // Waits ms unless the request comes first; false when asked to stop.
    bool PauseFor(unsigned ms);

    // Runs hook when the request is asked while the hook lives (at once when it was asked before).
    class Hook {
      public:
        Hook(StopRequest& request, std::function<void()> hook);
        ~Hook();
        Hook(const Hook&) = delete;
        Hook& operator=(const Hook&) = delete;

      private:
        StopRequest& request_;
        uint64_t id_ = 0;
    };

  private:
    mutable std::mutex mutex_;
    std::condition_variable asked_;
    std::stop_source source_;
    bool requested_ = false;
    uint64_t nextHook_ = 1;
    std::map<uint64_t, std::function<void()>> hooks_;
};

} // namespace ostrel
