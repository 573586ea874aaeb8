#include "station/station_update.h"

#include "update/update_texts.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ostrel {

StationUpdateEnd RunStationUpdate(SerialLink& link, UpdateRequest request, const RunReports& reports,
                                  StopRequest& stop) {
    RunTraffic* traffic = reports.traffic;
    const LentLine kept = LendLine(link);
    if (kept.live) {
        request.handover.applicationBaud = kept.settings.BaudRate;
    }
    if (traffic != nullptr) {
        request.handover.sent = [traffic](const std::string& command) { traffic->Sent(command); };
    }

    std::mutex mutex;
    std::condition_variable ended;
    std::optional<UpdateEnd> end;
    StationUpdateEnd result;
    UpdateCallbacks callbacks;
    callbacks.progress = [&](int percent) {
        {
            std::lock_guard lock(mutex);
            result.lastPercent = percent;
        }
        if (reports.progress) {
            reports.progress(percent);
        }
    };
    callbacks.status = [&](int code) {
        const auto text = DownloadStatusText(code);
        if (!text) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            result.lastStatus = *text;
        }
        if (traffic != nullptr) {
            traffic->Note(*text);
        }
        if (reports.status) {
            reports.status(*text);
        }
    };
    callbacks.ended = [&](const UpdateEnd& how) {
        std::lock_guard lock(mutex);
        end = how;
        ended.notify_all();
    };

    UpdateSession session(link);
    bool stopAsked = false;
    std::atomic<bool> handingOver{true};
    {
        // A stop while the hand-over runs on this thread asks the session to end between its steps; once
        // the worker runs, this thread is woken and stops it itself, so the requesting thread never waits
        // for the worker (whose reports take the station's lock).
        StopRequest::Hook onStop(stop, [&] {
            if (handingOver.load()) {
                session.Stop();
            }
            {
                std::lock_guard lock(mutex);
                stopAsked = true;
            }
            ended.notify_all();
        });
        // Every end, one before the worker included, comes through callbacks.ended.
        if (!stop.Requested()) {
            session.Start(request, callbacks);
        } else {
            std::lock_guard lock(mutex);
            end = UpdateEnd{};
        }
        handingOver = false;
        std::unique_lock lock(mutex);
        ended.wait(lock, [&] { return end.has_value() || stopAsked; });
    }
    {
        std::unique_lock lock(mutex);
        if (!end) {
            lock.unlock();
            session.Stop(); // the worker ends after its current pass and reports Cancelled
            lock.lock();
            ended.wait(lock, [&] { return end.has_value(); });
        }
    }
    session.Stop();
    GiveLineBack(link, kept.settings);
    std::lock_guard lock(mutex);
    result.end = *end;
    result.handover = session.Handover();
    return result;
}

} // namespace ostrel
