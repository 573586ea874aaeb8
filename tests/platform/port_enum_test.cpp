#include "platform/port_enum.h"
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

struct ResolveCase {
    const char* label;
    const char* name;
    const char* path; // empty: refused
};

class ResolvePortPathTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePortPathTest, MapsANameToItsDeviceOrRefusesIt) {
    EXPECT_EQ(ResolvePortPath(GetParam().name), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Names, ResolvePortPathTest,
                         ::testing::Values(ResolveCase{"DeviceName", "ttyUSB0", "/dev/ttyUSB0"},
                                           ResolveCase{"AbsolutePath", "/dev/pts/7", "/dev/pts/7"},
                                           ResolveCase{"RelativePathRefused", "../etc/passwd", ""},
                                           ResolveCase{"SubdirectoryRefused", "serial/by-id", ""},
                                           ResolveCase{"DotDotRefused", "..", ""},
                                           ResolveCase{"EmptyRefused", "", ""}),
                         [](const auto& row) { return std::string(row.param.label); });

} // namespace
} // namespace ostrel
