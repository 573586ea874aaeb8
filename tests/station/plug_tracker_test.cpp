// Watch mode's rule: a reader is run once per plug-in.
#include "station/plug_tracker.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Ports = std::vector<std::string>;

TEST(PlugTracker, RunsEachReaderOncePerPlugIn) {
    PlugTracker tracker;
    EXPECT_EQ(tracker.Plugged({"ttyVR1", "ttyVR0"}, {}), (Ports{"ttyVR0", "ttyVR1"})); // present at the start
    EXPECT_EQ(tracker.Plugged({"ttyVR0", "ttyVR1"}, {}), Ports{});                   // still there: not again
    EXPECT_EQ(tracker.Plugged({"ttyVR1", "ttyVR2"}, {}), Ports{"ttyVR2"});           // VR0 gone, VR2 new
    EXPECT_EQ(tracker.Plugged({"ttyVR0", "ttyVR1", "ttyVR2"}, {}), Ports{"ttyVR0"}); // VR0 plugged back in
}

TEST(PlugTracker, APortThatBlinksDuringItsRunIsNotRunTwice) {
    PlugTracker tracker;
    EXPECT_EQ(tracker.Plugged({"ttyACM0"}, {}), Ports{"ttyACM0"});
    // The reader restarts into its bootloader: its port is gone for a moment while its run goes on.
    EXPECT_EQ(tracker.Plugged({}, {"ttyACM0"}), Ports{});
    EXPECT_EQ(tracker.Plugged({"ttyACM0"}, {"ttyACM0"}), Ports{});
    EXPECT_EQ(tracker.Plugged({"ttyACM0"}, {}), Ports{});
    // Unplugged after its run and plugged in again: a new run.
    EXPECT_EQ(tracker.Plugged({}, {}), Ports{});
    EXPECT_EQ(tracker.Plugged({"ttyACM0"}, {}), Ports{"ttyACM0"});
}

} // namespace
} // namespace ostrel
