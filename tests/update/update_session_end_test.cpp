// The update session's one completion path, whatever the end: a file that cannot be read, a refused
// image, a failed hand-over, a stop during the hand-over or while writing, a complete update.
#include "support/hex_text.h"
#include "update/session_station.h"
#include "virtual_reader.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace ostrel {
namespace {

using Outcome = UpdateOutcome;
constexpr sim::Cpu F401 = sim::Cpu::Stm32F401;
constexpr sim::Cpu L452 = sim::Cpu::Stm32L452;

// The session's one completion path: whatever the end, ended is called exactly once for a Start, on the
// calling thread before Start returns when the worker never ran, else from the worker, and never again
// after the owner's Stop.
struct OneEndCase {
    const char* name;
    sim::Cpu cpu;
    enum { Unreadable, Refused, Good } image;
    enum { None, DuringHandOver, WhileWriting } stop;
    UpdateOutcome outcome;
    bool fromWorker; // the end comes from the worker thread (else before Start returns)
};

class OneEnd : public UpdateSessionTest, public testing::WithParamInterface<OneEndCase> {};

TEST_P(OneEnd, EveryEndComesThroughEndedExactlyOnce) {
    const OneEndCase& c = GetParam();
    Station station(c.cpu);
    ASSERT_TRUE(station.Open());
    UpdateRequest request;
    request.handover.target = TargetProcessor::Stm32F401;
    switch (c.image) {
    case OneEndCase::Unreadable:
        request.image = ReadFirmwareImage(dir_.File("absent.hex"), false);
        break;
    case OneEndCase::Refused:
        request.image = MakeFirmwareImage("a.hex", ":00000001FF\n", false);
        break;
    case OneEndCase::Good:
        request.image = MakeFirmwareImage(
            "a.hex", test::HexImageText(c.stop == OneEndCase::None ? 8 : 1500, 1, 1), false);
        break;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int ends = 0;
    bool progressed = false;
    std::optional<UpdateEnd> end;
    std::thread::id endThread;
    std::thread stopper;
    UpdateCallbacks callbacks;
    UpdateSession& session = station.Session();
    if (c.stop == OneEndCase::DuringHandOver) {
        // "FLASH" goes out next: a Stop from another thread now ends the hand-over before the worker.
        callbacks.handingOver = [&] {
            stopper = std::thread([&] { session.Stop(); });
            stopper.join();
        };
    }
    callbacks.progress = [&](int) {
        std::lock_guard lock(mutex);
        progressed = true;
        changed.notify_all();
    };
    callbacks.ended = [&](const UpdateEnd& how) {
        std::lock_guard lock(mutex);
        ++ends;
        end = how;
        endThread = std::this_thread::get_id();
        changed.notify_all();
    };
    session.Start(request, callbacks);
    {
        std::unique_lock lock(mutex);
        if (!c.fromWorker) {
            EXPECT_EQ(ends, 1) << "an end before the worker is reported before Start returns";
        }
        if (c.stop == OneEndCase::WhileWriting) {
            ASSERT_TRUE(
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return progressed || ends > 0; }));
            lock.unlock();
            session.Stop();
            lock.lock();
        }
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return ends > 0; }));
    }
    // The owner's Stop joins the worker: anything the session still had to report has come by now.
    session.Stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ends, 1);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->outcome, c.outcome);
    EXPECT_EQ(endThread != std::this_thread::get_id(), c.fromWorker);
    EXPECT_FALSE(session.Running());
}

INSTANTIATE_TEST_SUITE_P(Session, OneEnd,
                         testing::Values(OneEndCase{"UnreadableImage", F401, OneEndCase::Unreadable,
                                                    OneEndCase::None, Outcome::CannotOpenFile, false},
                                         OneEndCase{"RefusedImage", F401, OneEndCase::Refused,
                                                    OneEndCase::None, Outcome::ImageRejected, false},
                                         OneEndCase{"HandOverFailure", L452, OneEndCase::Good,
                                                    OneEndCase::None, Outcome::WrongTargetFromVersion, false},
                                         OneEndCase{"CancelledDuringHandOver", F401, OneEndCase::Good,
                                                    OneEndCase::DuringHandOver, Outcome::Cancelled, false},
                                         OneEndCase{"CancelledWhileWriting", F401, OneEndCase::Good,
                                                    OneEndCase::WhileWriting, Outcome::Cancelled, true},
                                         OneEndCase{"Complete", F401, OneEndCase::Good, OneEndCase::None,
                                                    Outcome::Complete, true}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
