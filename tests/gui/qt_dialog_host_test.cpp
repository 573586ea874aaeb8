// The Qt host part the views share: timers replaced or killed from inside their own timeout.
#include "gui/qt_dialog_host.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace ostrel {
namespace {

constexpr int kTimerId = 1;
constexpr int kIntervalMs = 5;
constexpr int kSettleMs = 100; // many intervals: a timer still alive would fire meanwhile

// The shared part alone, on a plain widget.
class BareHost : public QtDialogHost {
  public:
    using QtDialogHost::KillAllTimers;
    using QtDialogHost::QtDialogHost;
    void UpdateData(bool) override {}
    bool ConfigurePort(const std::string&, ComSettings&) override { return false; }
};

class QtDialogHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "test_gui";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        owner = std::make_unique<QWidget>();
        hostServices = std::make_unique<BareHost>(owner.get());
    }
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<BareHost> hostServices;
};

TEST_F(QtDialogHostTest, TimerReplacedFromItsOwnTimeoutHandsOverToTheNewOne) {
    BareHost& services = *hostServices;
    int firstCalls = 0;
    int secondCalls = 0;
    services.SetTimer(kTimerId, kIntervalMs, [&] {
        ++firstCalls;
        services.SetTimer(kTimerId, kIntervalMs, [&] { ++secondCalls; });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondCalls >= 3; }, 2000));
    EXPECT_EQ(firstCalls, 1);
}

TEST_F(QtDialogHostTest, KilledTimersNeverFireAgain) {
    BareHost& services = *hostServices;
    int selfKilled = 0;
    int other = 0;
    services.SetTimer(kTimerId, kIntervalMs, [&] {
        ++selfKilled;
        services.KillTimer(kTimerId);
    });
    services.SetTimer(kTimerId + 1, kIntervalMs, [&] { ++other; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return selfKilled > 0 && other > 0; }, 2000));
    services.KillAllTimers();
    const int otherAtKill = other;
    QTest::qWait(kSettleMs);
    EXPECT_EQ(selfKilled, 1);
    EXPECT_EQ(other, otherAtKill);
}

} // namespace
} // namespace ostrel
