#include "station/station_update.h"

#include "update/update_run.h"
#include "update/update_texts.h"

#include <mutex>

namespace ostrel {

StationUpdateEnd RunStationUpdate(SerialLink& link, UpdateRequest request, const RunReports& reports,
                                  StopRequest& stop) {
    RunTraffic* traffic = reports.traffic;
    if (traffic != nullptr) {
        request.handover.sent = [traffic](const std::string& command) { traffic->Sent(command); };
        request.handover.note = [traffic](const std::string& note) { traffic->Note(note); };
    }

    std::mutex mutex;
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
    // The run's stop token ends the update after its current pass; the line comes back either way.
    UpdateRun run = RunUpdate(link, std::move(request), std::move(callbacks), stop.Token());
    if (!run.lineGivenBack && traffic != nullptr) {
        traffic->Note("the port did not take its line settings back: " + run.lineGivenBack.error().text);
    }
    std::lock_guard lock(mutex);
    result.end = std::move(run.end);
    result.handover = std::move(run.handover);
    return result;
}

} // namespace ostrel
