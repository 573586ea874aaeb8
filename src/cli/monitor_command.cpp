#include "cli/monitor_command.h"

#include "base/json_text.h"
#include "base/stamp_text.h"
#include "cli/cli_options.h"
#include "cli/interrupt_watch.h"
#include "cli/output_lines.h"
#include "cli/port_hints.h"
#include "platform/calendar_time.h"

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>

namespace ostrel::cli {
namespace {

using WallClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;

constexpr int kMinutesPerDay = 24 * 60;
// The longest --duration: a month of watching, in seconds. Beyond it a run is meant to go on until it is
// stopped, which is what leaving --duration out says.
constexpr double kMaxDurationS = 31.0 * 24 * 60 * 60;
// The highest --count: far more lines than a reader sends in years at 1000 lines a second.
constexpr long long kMaxCount = 1000000000000LL;

struct MonitorOptions {
    bool noTime = false;
    bool json = false;
    long long count = 0;  // 0: no limit
    double durationS = 0; // 0: no limit
};

// Accepts a decimal number of seconds above 0 and up to kMaxDurationS; the message names the option.
CLI::Validator Seconds(const std::string& option) {
    return CLI::Validator(
        [option](std::string& value) {
            double seconds = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (error != std::errc() || end != value.data() + value.size() || !(seconds > 0) ||
                seconds > kMaxDurationS) {
                return option + " takes seconds, a number above 0 and at most " +
                       std::to_string(static_cast<long long>(kMaxDurationS)) + ", not '" + value + "'";
            }
            return std::string();
        },
        "");
}

// Writes text to stdout at once (a watcher reads each line as it comes, also through a pipe). 0 on
// success, else the system's error (ECANCELED: a stop came while stdout took nothing).
int WriteOut(const std::string& text) {
    const Status written = Output().TryOut(text);
    return written ? 0 : written.error().code;
}

// Why a monitor run ended.
enum class MonitorEnd { kNone, kCount, kDuration, kInterrupted, kOutputClosed, kOutputFailed };

// What the receive thread, the interrupt watch and the main thread share. Every change is made under
// the mutex and wakes the main thread, which does all the talking on stderr.
struct MonitorState {
    std::mutex mutex;
    std::condition_variable changed;
    long long printed = 0;
    uint64_t openChanges = 0; // the link dropped or reopened its port
    bool interrupted = false;
    int outputError = 0; // errno of a failed write to stdout

    template <typename Change> void Notify(Change change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

// "2026-12-13 19:53:21.123 port lost, ..." with the time, the note alone without.
// The note goes out as one whole line in one write: written in pieces, a tag read printed by the receive
// thread at the same moment could land inside it on a shared terminal or pipe.
void Note(const MonitorFormat& format, const std::string& text) {
    const std::string stamp = format.time ? PlainStampText(StampOf(WallClock::now())) + " " : std::string();
    ErrLine(stamp + text);
}

int RunMonitor(CliContext& ctx, const MonitorOptions& options) {
    const MonitorFormat format{!options.noTime, options.json};
    MonitorState state;
    // Ctrl-C, SIGTERM and SIGHUP end the watch the orderly way: the receive thread is stopped and the
    // port closed before the program exits.
    InterruptWatch watch([&state] { state.Notify([&state] { state.interrupted = true; }); });

    auto opened = OpenReaderLink(ctx);
    if (!opened) {
        return ctx.usageError ? kExitUsage : kExitFailed;
    }
    SerialLink& link = **opened;
    const std::string port = link.PortName();

    link.SetLineCallback([&state, &options, format](const std::string& line) {
        const auto when = WallClock::now();
        {
            std::lock_guard lock(state.mutex);
            // Once the count is reached or the output failed, later lines are not printed.
            if ((options.count > 0 && state.printed >= options.count) || state.outputError != 0) {
                return;
            }
        }
        const int error = WriteOut(MonitorLine(line, StampOf(when), format));
        bool ends = false;
        {
            std::lock_guard lock(state.mutex);
            if (error != 0) {
                state.outputError = error;
            } else {
                ++state.printed;
            }
            ends = error != 0 || (options.count > 0 && state.printed >= options.count);
        }
        // The main thread is woken only when the watch ends here, not for every line: at a thousand lines
        // a second a wake-up per line would cost more than the printing.
        if (ends) {
            state.changed.notify_all();
        }
    });
    // The link finds a lost port again by itself; the monitor only says what happened.
    link.SetOpenStateCallback([&state] { state.Notify([&state] { ++state.openChanges; }); });

    if (!ctx.quiet) {
        ErrLine("monitoring " + port + " (Ctrl-C ends)"); // one write: tag reads may already be printing
    }
    std::optional<SteadyClock::time_point> deadline;
    if (options.durationS > 0) {
        deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                            std::chrono::duration<double>(options.durationS));
    }

    MonitorEnd end = MonitorEnd::kNone;
    bool shownOpen = true;
    uint64_t seenChanges = 0;
    uint64_t shownLosses = 0;
    std::unique_lock lock(state.mutex);
    while (end == MonitorEnd::kNone) {
        const auto settled = [&] {
            return state.interrupted || state.outputError != 0 ||
                   (options.count > 0 && state.printed >= options.count) || state.openChanges != seenChanges;
        };
        if (deadline) {
            if (!state.changed.wait_until(lock, *deadline, settled)) {
                end = MonitorEnd::kDuration;
                break;
            }
        } else {
            state.changed.wait(lock, settled);
        }
        if (state.interrupted || state.outputError == ECANCELED) {
            // Before the output's failure: a stop gives up a stdout that takes nothing (ECANCELED).
            end = MonitorEnd::kInterrupted;
        } else if (state.outputError != 0) {
            end = state.outputError == EPIPE ? MonitorEnd::kOutputClosed : MonitorEnd::kOutputFailed;
        } else if (options.count > 0 && state.printed >= options.count) {
            end = MonitorEnd::kCount;
        } else {
            seenChanges = state.openChanges;
            lock.unlock();
            // Counted losses, not the change signals, say what happened: a loss and the reopen that
            // followed it at once may come as one change with the port open, and two changes may be
            // seen at one wake-up.
            const uint64_t losses = link.PortLosses();
            const bool open = link.IsOpen();
            if (losses != shownLosses && shownOpen) {
                Note(format, Headline(link.LastLoss()) + "; waiting for it to come back");
            }
            if (open && (losses != shownLosses || !shownOpen)) {
                Note(format, "reconnected");
            }
            shownLosses = losses;
            shownOpen = open;
            lock.lock();
        }
    }
    const long long printed = state.printed;
    const int outputError = state.outputError;
    lock.unlock();

    link.StopReceiveThread();
    link.SetLineCallback({});
    link.SetOpenStateCallback({});
    // A reader still sending when the watch ends leaves bytes no line was printed of: said on stderr,
    // and with --json as a last object on stdout, so a script reading the lines knows too.
    const uint64_t unread = link.UnreadBytes();
    if (unread > 0) {
        ErrLine(UnreadNote(port, unread));
        if (format.json && outputError == 0) {
            (void)WriteOut(UnreadJson(unread, StampOf(WallClock::now()), format)); // stderr said it
        }
    }

    if (end == MonitorEnd::kOutputFailed || end == MonitorEnd::kOutputClosed) {
        // Lines that came were not delivered: as for every command, a script is told by the status.
        ErrLine("ostrel: cannot write the monitor's output: " + std::string(std::strerror(outputError)) +
                "; the watch ends after " + std::to_string(printed) + (printed == 1 ? " line" : " lines"));
        return kExitFailed;
    }
    // A watch whose output had nowhere to go (stdout closed, its reader gone) has failed even when no
    // line came to be written.
    if (const Status usable = Output().StdoutUsable(); !usable) {
        ErrLine("ostrel: cannot write the monitor's output: " + usable.error().text +
                "; the watch ends after " + std::to_string(printed) + (printed == 1 ? " line" : " lines"));
        return kExitFailed;
    }
    if (!ctx.quiet) {
        ErrLine(std::to_string(printed) + (printed == 1 ? " line" : " lines") + " from " + port);
    }
    // Reaching the count or the duration and the operator's stop are the ends a watch is meant to have.
    return kExitOk;
}

} // namespace

MonitorStamp StampOf(WallClock::time_point when) {
    const std::time_t seconds = WallClock::to_time_t(when);
    const auto sinceSecond = when - WallClock::from_time_t(seconds);
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count();
    // to_time_t may round rather than truncate: keep the milliseconds within their second.
    ms = ms < 0 ? 0 : ms > 999 ? 999 : ms;
    const std::tm local = LocalCalendarTime(seconds);
    const std::tm utc = UtcCalendarTime(seconds);
    int dayShift = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year) {
        dayShift = local.tm_year > utc.tm_year ? 1 : -1;
    }
    MonitorStamp stamp;
    stamp.year = local.tm_year + 1900;
    stamp.month = local.tm_mon + 1;
    stamp.day = local.tm_mday;
    stamp.hour = local.tm_hour;
    stamp.minute = local.tm_min;
    stamp.second = local.tm_sec;
    stamp.millisecond = static_cast<int>(ms);
    stamp.utcOffsetMinutes =
        dayShift * kMinutesPerDay + (local.tm_hour - utc.tm_hour) * 60 + (local.tm_min - utc.tm_min);
    return stamp;
}

namespace {

std::tm CalendarFields(const MonitorStamp& s) {
    std::tm fields{};
    fields.tm_year = s.year - 1900;
    fields.tm_mon = s.month - 1;
    fields.tm_mday = s.day;
    fields.tm_hour = s.hour;
    fields.tm_min = s.minute;
    fields.tm_sec = s.second;
    return fields;
}

} // namespace

std::string PlainStampText(const MonitorStamp& s) {
    return MillisecondStamp(CalendarFields(s), s.millisecond, StampParts::DateAndTime, ' ');
}

std::string IsoStampText(const MonitorStamp& s) {
    const int offset = s.utcOffsetMinutes < 0 ? -s.utcOffsetMinutes : s.utcOffsetMinutes;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", s.utcOffsetMinutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return MillisecondStamp(CalendarFields(s), s.millisecond, StampParts::DateAndTime, 'T') + zone;
}

std::string MonitorLine(std::string_view line, const MonitorStamp& stamp, const MonitorFormat& format) {
    if (format.json) {
        JsonObject object;
        if (format.time) {
            object.String("time", IsoStampText(stamp));
        } else {
            object.Null("time");
        }
        return object.String("line", line).Text() + "\n";
    }
    std::string out = format.time ? PlainStampText(stamp) + " " : std::string();
    out.append(line);
    out += '\n';
    return out;
}

std::string UnreadJson(uint64_t bytes, const MonitorStamp& stamp, const MonitorFormat& format) {
    JsonObject object;
    if (format.time) {
        object.String("time", IsoStampText(stamp));
    } else {
        object.Null("time");
    }
    return object.Number("dropped_bytes", bytes).Text() + "\n";
}

void AddMonitorCommand(CLI::App& app, CliContext& ctx) {
    static MonitorOptions options;
    auto* monitor = app.add_subcommand(
        "monitor", "Print every line the reader sends as it arrives (tag reads, messages), each\n"
                   "with the local time it came, until Ctrl-C, --count or --duration");
    monitor->footer(
        "Nothing is sent to the reader. A port that goes away (an unplugged adapter) is waited for\n"
        "and opened again under its name; stderr says \"port lost, waiting for it to come back\" and\n"
        "\"reconnected\". Lines go to stdout, notes to stderr; a reader of stdout that goes away\n"
        "(| head) ends the watch too.\n"
        "Exit 0 when stopped by Ctrl-C, SIGTERM or SIGHUP, at --count or --duration; 1 when the\n"
        "port cannot be opened or stdout cannot be written.\n"
        "Example: ostrel -p ttyUSB0 monitor --json --duration 60 > reads.jsonl");
    monitor->add_flag("--no-time", options.noTime,
                      "Print the lines alone, without the time (\"2026-12-13 19:53:21.123 \") in front");
    monitor->add_flag(
        "--json", options.json,
        "One JSON object per line: {\"time\":\"2026-12-13T19:53:21.123+01:00\",\"line\":\"...\"}\n"
        "(time null with --no-time)");
    monitor->add_option("--count", options.count, "Stop after N lines")
        ->type_name("N")
        ->check(NumberIn("--count", 1, kMaxCount));
    monitor->add_option("--duration", options.durationS, "Stop after S seconds (decimals allowed)")
        ->type_name("S")
        ->check(Seconds("--duration"));
    monitor->callback([&ctx] { ctx.exitCode = RunMonitor(ctx, options); });
}

} // namespace ostrel::cli
