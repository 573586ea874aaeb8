// A port of a test station for the update session tests: a virtual reader, the link on it and a
// session, recording everything the session reported; and the fixture that writes image files.
#pragma once

#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "update/update_session.h"
#include "virtual_reader.h"

#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ostrel {

// Eight upper-case hex digits, as VER shows an image CRC.
inline std::string Hex32(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// One port of a station: a virtual reader, the link on it and a session, with everything the session
// reported.
class Station {
  public:
    explicit Station(sim::Cpu cpu, bool startInBootloader = false) {
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.eraseTimeScale = 0;
        options.cpu = cpu;
        options.startInBootloader = startInBootloader;
        reader_ = std::make_unique<sim::VirtualReader>(options);
    }

    bool Open() {
        std::string error;
        if (!reader_->Start(&error)) {
            ADD_FAILURE() << "virtual reader: " << error;
            return false;
        }
        ComSettings line;
        line.BaudRate = 38400;
        link_.SetSettings(line);
        if (!link_.OpenComPort(LocalPortAddress(reader_->PtsPath()))) {
            ADD_FAILURE() << "cannot open " << reader_->PtsPath();
            return false;
        }
        link_.StartReceiveThread();
        return true;
    }

    // Starts the session; its reports are recorded as they come.
    void Start(const UpdateRequest& request) {
        UpdateCallbacks callbacks;
        const auto caller = std::this_thread::get_id();
        callbacks.handingOver = [this] { Record("handing over"); };
        callbacks.connected = [this](uint32_t) { Record("connected"); };
        callbacks.progress = [this, caller](int percent) {
            std::lock_guard lock(mutex_);
            lastPercent_ = percent;
            onCaller_ = onCaller_ || std::this_thread::get_id() == caller;
        };
        callbacks.status = [this, caller](int code) {
            std::lock_guard lock(mutex_);
            statuses_.push_back(code);
            onCaller_ = onCaller_ || std::this_thread::get_id() == caller;
        };
        callbacks.ended = [this](const UpdateEnd& end) {
            std::lock_guard lock(mutex_);
            events_.push_back("ended");
            end_ = end;
            cv_.notify_all();
        };
        session_.Start(request, std::move(callbacks));
    }

    // Waits for the worker's end (nothing when it did not come within limitMs).
    std::optional<UpdateEnd> WaitForEnd(int limitMs = 60000) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(limitMs), [this] { return end_.has_value(); });
        return end_;
    }

    // A request with the file read as the front ends read it; no image when it cannot be read.
    UpdateRequest Request(const std::string& image, TargetProcessor target) const {
        UpdateRequest request;
        request.image = ReadFirmwareImage(image, false);
        request.handover.target = target;
        return request;
    }

    std::vector<int> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<std::string> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int LastPercent() const {
        std::lock_guard lock(mutex_);
        return lastPercent_;
    }
    bool ReportedOnCaller() const {
        std::lock_guard lock(mutex_);
        return onCaller_;
    }

    sim::VirtualReader& Reader() { return *reader_; }
    UpdateSession& Session() { return session_; }

  private:
    void Record(const char* event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
    }

    std::unique_ptr<sim::VirtualReader> reader_;
    SerialLink link_;
    UpdateSession session_{link_};
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<int> statuses_;
    std::vector<std::string> events_;
    int lastPercent_ = -1;
    bool onCaller_ = false;
    std::optional<UpdateEnd> end_;
};

class UpdateSessionTest : public testing::Test {
  protected:
    std::string WriteImage(const std::string& name, const std::string& text) {
        const std::string path = dir_.File(name);
        test::WriteFile(path, text);
        return path;
    }
    test::FastClockScope fastClock_; // the hand-over's and the download's pauses pass quickly
    test::TempDir dir_;
};

} // namespace ostrel
