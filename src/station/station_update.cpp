#include "station/station_update.h"

#include "update/update_texts.h"

#include <condition_variable>
#include <mutex>

namespace ostrel {

StationUpdateEnd RunStationUpdate(SerialLink& link, UpdateRequest request, const RunReports& reports,
                                  const std::stop_token& stop) {
    RunTraffic* traffic = reports.traffic;
    const LentLine kept = LendLine(link);
    if (kept.live) {
        request.handover.applicationBaud = kept.settings.BaudRate;
    }
    if (traffic != nullptr) {
        request.handover.sent = [traffic](const std::string& command) { traffic->Sent(command); };
    }

    std::mutex mutex;
    std::condition_variable_any ended;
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
    // A stop while the hand-over runs on this thread: the session looks at it between its steps.
    std::stop_callback onStop(stop, [&session] { session.Stop(); });
    // Every end, one before the worker included, comes through callbacks.ended.
    session.Start(request, callbacks);
    {
        std::unique_lock lock(mutex);
        // A stop that came before Start took its stop request wakes this wait; the session then ends
        // with Cancelled through its ended report.
        if (!ended.wait(lock, stop, [&] { return end.has_value(); })) {
            lock.unlock();
            session.Stop();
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
