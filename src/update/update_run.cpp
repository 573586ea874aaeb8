#include "update/update_run.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ostrel {

UpdateRun RunUpdate(SerialLink& serial, UpdateRequest request, UpdateCallbacks callbacks,
                    std::stop_token stop, std::function<void(bool sent, const Frame& frame)> frames) {
    LineBorrow borrow(serial);
    request.handover.applicationBaud = borrow.ApplicationBaud(request.handover.applicationBaud);

    std::mutex mutex;
    std::condition_variable woken;
    std::optional<UpdateEnd> end;
    bool stopAsked = false;
    callbacks.ended = [&, report = std::move(callbacks.ended)](const UpdateEnd& how) {
        if (report) {
            report(how);
        }
        std::lock_guard lock(mutex);
        end = how;
        woken.notify_all();
    };

    UpdateSession session(serial);
    if (frames) {
        session.Link().SetTrafficCallback(std::move(frames));
    }
    std::atomic<bool> handingOver{true};
    {
        // A stop while the hand-over runs on this thread asks the session to end between its steps; once
        // the worker runs, this thread is woken and stops it itself, so that the requesting thread never
        // waits for the worker (whose reports may take the requester's locks).
        std::stop_callback onStop(stop, [&] {
            if (handingOver.load()) {
                session.Stop();
            }
            std::lock_guard lock(mutex);
            stopAsked = true;
            woken.notify_all();
        });
        // Every end, one before the worker included, comes through callbacks.ended. A stop asked before
        // anything started ends the run as it is: nothing was sent.
        if (!stop.stop_requested()) {
            session.Start(request, callbacks);
        } else {
            UpdateEnd cancelled;
            cancelled.target = request.handover.target;
            cancelled.rerunTarget = request.handover.target;
            callbacks.ended(cancelled);
        }
        handingOver = false;
        std::unique_lock lock(mutex);
        woken.wait(lock, [&] { return end.has_value() || stopAsked; });
    }
    {
        std::unique_lock lock(mutex);
        if (!end) {
            lock.unlock();
            session.Stop(); // the worker ends after its current pass and reports Cancelled
            lock.lock();
            woken.wait(lock, [&] { return end.has_value(); });
        }
    }
    session.Stop();
    UpdateRun run;
    {
        std::lock_guard lock(mutex);
        run.end = *end;
    }
    run.handover = session.Handover();
    run.retries = session.Retries();
    run.lineGivenBack = borrow.GiveBack();
    return run;
}

} // namespace ostrel
