#include "station/station_views.h"

#include "base/messages.h"
#include "station/station_session.h"
#include "station/store_address.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

namespace ostrel {
namespace {

// arg as a POSIX shell reads it back: as it is when it holds only safe characters, else in single
// quotes (a quote inside closed, escaped and opened again).
std::string ShellWord(const std::string& arg) {
    const bool plain = !arg.empty() && std::all_of(arg.begin(), arg.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("/._-+:=,@%").find(static_cast<char>(c)) != std::string_view::npos;
    });
    if (plain) {
        return arg;
    }
    std::string quoted = "'";
    for (const char c : arg) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

std::string LeftText(ReaderState left) {
    switch (left) {
    case ReaderState::Application:
        return kMsgStationUnplug;
    case ReaderState::Bootloader:
        return kMsgStationLeftInBootloader;
    case ReaderState::Untouched:
        return kMsgStationUntouched;
    case ReaderState::Unknown:
        break;
    }
    return kMsgStationStateUnknown;
}

std::vector<std::string> FailureLines(const std::vector<ReaderView>& views) {
    std::vector<std::string> lines;
    for (const auto& view : views) {
        if (view.phase != ReaderView::Phase::Failed) {
            continue;
        }
        if (lines.empty()) {
            lines.emplace_back("Failed:");
        }
        std::string line = "  " + view.reader.port + ": " + view.reason + " (" + LeftText(view.left) + ")";
        if (!view.logError.empty()) {
            line += " [" + view.logError + "]";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<ReaderView> LatestPerPort(const std::vector<ReaderView>& views) {
    std::vector<ReaderView> latest;
    for (const auto& view : views) {
        auto same = std::find_if(latest.begin(), latest.end(), [&](const ReaderView& seen) {
            return seen.reader.port == view.reader.port;
        });
        const unsigned failed = view.phase == ReaderView::Phase::Failed ? 1 : 0;
        if (same == latest.end()) {
            latest.push_back(view);
            latest.back().runs = 1;
            latest.back().failedRuns = failed;
            continue;
        }
        const unsigned runs = same->runs + 1;
        const unsigned failedRuns = same->failedRuns + failed;
        *same = view;
        same->runs = runs;
        same->failedRuns = failedRuns;
    }
    return latest;
}

size_t PortCount(const std::vector<ReaderView>& views) {
    std::set<std::string> ports;
    for (const auto& view : views) {
        ports.insert(view.reader.port);
    }
    return ports.size();
}

std::string FinishCommand(const StationRequest& request, const std::vector<std::string>& ports) {
    std::string joined;
    for (const auto& port : ports) {
        joined += (joined.empty() ? "" : ",") + port;
    }
    std::string command =
        request.commandName + " " + ShellWord(request.recipe) + " --ports " + ShellWord(joined);
    // A password in the store's address is not shown: the line is on the screen and in logs.
    const std::string results = MaskPassword(request.results);
    const std::pair<const char*, const std::string*> options[] = {{" --results ", &results},
                                                                  {" --spool ", &request.spool},
                                                                  {" --station ", &request.station},
                                                                  {" --lot ", &request.lot},
                                                                  {" --operator ", &request.operatorName}};
    for (const auto& [name, value] : options) {
        if (!value->empty()) {
            command += name + ShellWord(*value);
        }
    }
    return command;
}

std::string PushCommand(const StationRequest& request, const std::string& spoolPath) {
    // The store's address as given: a password in it stays where the user put it (the environment or a
    // service file is the better place), but is not shown.
    std::string command = "ostrel results push " + ShellWord(MaskPassword(request.results));
    if (!request.spool.empty()) {
        command += " --spool " + ShellWord(spoolPath);
    }
    return command;
}

std::string ClearCommand(const StationRequest& request, const std::vector<std::string>& ports) {
    std::string joined;
    for (const auto& port : ports) {
        joined += (joined.empty() ? "" : ",") + port;
    }
    std::string command = request.commandName + " --clear-failures " + ShellWord(joined);
    if (!request.positions.empty()) {
        command += " --positions " + ShellWord(request.positions);
    }
    if (!request.station.empty()) {
        command += " --station " + ShellWord(request.station);
    }
    return command;
}

} // namespace ostrel
