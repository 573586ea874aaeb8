// Linux's device tree read from fixture trees laid out alike: the serial devices of the tty class in
// /sys, and the search of /proc for the process holding a device.
#include "platform/linux/device_tree.h"
#include "support/pty_peer.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {
namespace fs = std::filesystem;

// A class directory laid out as /sys/class/tty: a tty with a driver behind it has device/driver, an
// 8250-family port says in "type" which UART the kernel found (0: none).
class SysClassTty {
  public:
    SysClassTty() {
        fs::create_directories(Drivers() / "serial8250");
        fs::create_directories(Drivers() / "ftdi_sio");
        fs::create_directories(Drivers() / "cdc_acm");
    }
    const std::string& Path() const { return dir_.Path(); }

    void Add(const std::string& name, const std::string& driver, const std::string& type = {}) {
        const fs::path tty = fs::path(Path()) / "class" / name;
        fs::create_directories(tty / "device");
        if (!driver.empty()) {
            fs::create_symlink(Drivers() / driver, tty / "device" / "driver");
        }
        if (!type.empty()) {
            test::WriteFile((tty / "type").string(), type + "\n");
        }
    }
    std::vector<std::string> List() const {
        auto names = ListSerialDevices((fs::path(Path()) / "class").string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path Drivers() const { return fs::path(Path()) / "drivers"; }
    test::TempDir dir_;
};

TEST(PortEnumTest, ListsDevicesWithADriverAndDropsPhantom8250Ports) {
    SysClassTty sys;
    sys.Add("ttyUSB0", "ftdi_sio");
    sys.Add("ttyACM0", "cdc_acm");
    sys.Add("ttyS0", "serial8250", "4"); // a 16550A the kernel found
    sys.Add("ttyS1", "serial8250", "0"); // no UART behind it
    sys.Add("ttyS2", "serial8250");      // an older kernel without "type": the 8250 driver alone
    sys.Add("tty1", "");                 // a virtual console
    sys.Add("ptmx", "");
    EXPECT_EQ(sys.List(), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB0"}));
}

TEST(PortEnumTest, MissingClassDirectoryListsNothing) {
    EXPECT_TRUE(ListSerialDevices("/nonexistent/class/tty").empty());
}

TEST(ProcessesHolding, TheProcessesHoldingTheDeviceAreNamed) {
    test::TempDir dir;
    const fs::path proc = fs::path(dir.Path()) / "proc";
    const fs::path device = fs::path(dir.Path()) / "ttyUSB0";
    test::WriteFile(device.string(), "");
    const auto process = [&](const std::string& pid, const std::string& comm, const fs::path& target) {
        fs::create_directories(proc / pid / "fd");
        test::WriteFile((proc / pid / "comm").string(), comm + "\n");
        fs::create_symlink(target, proc / pid / "fd" / "3");
    };
    process("812", "minicom", device);
    process("900", "bash", "/dev/pts/4");
    fs::create_directories(proc / "self" / "fd"); // not a process number
    fs::create_symlink(device, proc / "self" / "fd" / "3");

    EXPECT_EQ(ProcessesHolding(device.string(), proc.string()), "812 (minicom)");
    EXPECT_EQ(ProcessesHolding((fs::path(dir.Path()) / "ttyUSB1").string(), proc.string()), "");
}

// The virtual reader holds its terminal's slave as well as its master: it serves the port, so the hint
// that asks to close the programs holding the port must not name it; a terminal program on the same
// slave is still named.
TEST(ProcessesHolding, TheProcessServingAPseudoTerminalIsNotNamed) {
    if (!fs::exists("/dev/pts")) {
        GTEST_SKIP() << "no /dev/pts on this system";
    }
    test::TempDir dir;
    const fs::path proc = fs::path(dir.Path()) / "proc";
    const fs::path slave = "/dev/pts/4242";
    const auto process = [&](const std::string& pid, const std::string& comm) {
        fs::create_directories(proc / pid / "fd");
        fs::create_directories(proc / pid / "fdinfo");
        test::WriteFile((proc / pid / "comm").string(), comm + "\n");
        fs::create_symlink(slave, proc / pid / "fd" / "3");
    };
    process("700", "ostrel-reader-s");
    fs::create_symlink("/dev/ptmx", proc / "700" / "fd" / "4");
    test::WriteFile((proc / "700" / "fdinfo" / "4").string(),
                    "pos:\t0\nflags:\t02100002\ntty-index:\t4242\n");
    process("812", "picocom");

    EXPECT_EQ(ProcessesHolding(slave.string(), proc.string()), "812 (picocom)");
}

} // namespace
} // namespace ostrel
