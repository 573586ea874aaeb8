// One firmware update with the reader's line borrowed for it, as every front end runs it: the line's
// settings kept, the application rate taken from the port, the session started (the hand-over on the
// calling thread, then the worker), a stop request passed on, the session stopped and the line given back
// at the settings it had, with the receive thread running again. The borrow of the line exists here once;
// the update dialog, `ostrel flash` and the station's flash step all run their updates through RunUpdate.
// Blocks the calling thread for the whole update; shows and prints nothing.
#pragma once

#include "serial/serial_link.h"
#include "update/update_session.h"

#include <functional>
#include <optional>
#include <stop_token>

namespace ostrel {

// The line lent to an update for as long as this lives: its settings are kept when it is made and given
// back (purge, settings, receive thread) by GiveBack or, at the latest, when it goes.
class LineBorrow {
  public:
    explicit LineBorrow(SerialLink& serial) : serial_(serial), lent_(LendLine(serial)) {}
    LineBorrow(const LineBorrow&) = delete;
    LineBorrow& operator=(const LineBorrow&) = delete;
    ~LineBorrow() {
        (void)GiveBack(); // the owner that wants the port's reason called GiveBack itself
    }

    // The settings the line had, and the port's reason when they could not be read.
    const LentLine& Lent() const { return lent_; }
    // The application rate the update talks at: the line's own when it could be read, else fallback.
    uint32_t ApplicationBaud(uint32_t fallback) const {
        return lent_.live() ? lent_.settings.BaudRate : fallback;
    }
    // Gives the line back once; later calls return the first call's result.
    Status GiveBack() {
        if (!given_) {
            given_ = GiveLineBack(serial_, lent_.settings);
        }
        return *given_;
    }

  private:
    SerialLink& serial_;
    LentLine lent_;
    std::optional<Status> given_;
};

// How a borrowed update ended.
struct UpdateRun {
    UpdateEnd end;
    HandoverResult handover; // what the hand-over found out
    DownloadRetries retries; // what the worker had to repeat
    Status lineGivenBack;    // the port's reason when it would not take its settings back
};

// Runs request on serial with the line borrowed for it and returns how it ended. callbacks are the
// session's (their ended is called as well, before this returns); frames (may be empty) sees every
// bootloader frame. A stop requested through stop ends the update after its current pass (or between the
// hand-over's steps); the requesting thread never waits for the worker.
UpdateRun RunUpdate(SerialLink& serial, UpdateRequest request, UpdateCallbacks callbacks,
                    std::stop_token stop, std::function<void(bool sent, const Frame& frame)> frames = {});

} // namespace ostrel
