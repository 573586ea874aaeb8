// The choice of a port without a clear --port, and the sysfs details it rests on, on a fixture tree laid
// out as /sys and /dev are.
#include "cli/port_choice.h"
#include "platform/linux/device_tree.h"
#include "platform/port_details.h"
#include "support/pty_peer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel::cli {
namespace {
namespace fs = std::filesystem;

// One row of the port choice table. An absent explicitPort means no --port was given, while an
// empty string means one was given empty. An empty remembered means nothing is stored. In ports,
// the second field is false for the console rows and true for USB or virtual ones. An empty port
// means the choice must be refused, and whyOrError is then a fragment of the error text; otherwise
// it is the exact reason the choice reports.
struct ChoiceCase {
    const char* name;
    std::optional<std::string> explicitPort;
    std::string remembered;
    std::vector<PortCandidate> ports;
    std::string port; // empty: refused
    std::string whyOrError;
};

class PortChoice : public testing::TestWithParam<ChoiceCase> {};

// The given text goes through LocalPortAddress first, so an empty --port still reaches
// ChoosePortFrom as given and is refused there, not treated as absent. A refused row only looks
// for its fragment in the error. A chosen row checks the name, that the address is local, and the
// reason word for word.
TEST_P(PortChoice, IsMadeOnlyWhenPlain) {
    const ChoiceCase& c = GetParam();
    std::optional<PortAddress> explicitPort;
    if (c.explicitPort) {
        explicitPort = LocalPortAddress(*c.explicitPort);
    }
    const auto chosen = ChoosePortFrom(explicitPort, c.remembered, c.ports);
    if (c.port.empty()) {
        ASSERT_FALSE(chosen);
        EXPECT_NE(chosen.error().text.find(c.whyOrError), std::string::npos) << chosen.error().text;
        return;
    }
    ASSERT_TRUE(chosen) << chosen.error().text;
    // ProfileText keeps the port as it was named: "ttyACM0" stays a bare name and "/dev/pts/7"
    // stays a full path.
    EXPECT_EQ(chosen.value().port.ProfileText(), c.port);
    EXPECT_TRUE(chosen.value().port.IsLocal());
    EXPECT_EQ(chosen.value().why, c.whyOrError);
}

// Both lists put the non-USB console first. With kTwoUsb and neither --port nor a remembered port,
// the refusal lists all three candidates in listing order, ttyS0 marked "(not USB)".
const std::vector<PortCandidate> kConsoleAndUsb{{"ttyS0", false}, {"ttyUSB0", true}};
const std::vector<PortCandidate> kTwoUsb{{"ttyS0", false}, {"ttyUSB0", true}, {"ttyACM0", true}};

// The rows trace the precedence. An explicit --port wins over a remembered one even when both are
// listed, and a path needs no listing at all. A remembered name counts only while listed: ttyACM3
// is not in kConsoleAndUsb, so the lone USB port ttyUSB0 is taken. Next comes a single USB or
// virtual port. A console alone is never chosen, and an empty listing has its own error.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortChoice,
    testing::Values(
        ChoiceCase{"ExplicitWinsOverRemembered", "ttyACM0", "ttyUSB0", kTwoUsb, "ttyACM0",
                   "given with --port"},
        ChoiceCase{"ExplicitPathNeedsNoListing", "/dev/pts/7", "", {}, "/dev/pts/7", "given with --port"},
        ChoiceCase{"EmptyExplicitIsRefused", "", "ttyUSB0", kTwoUsb, "", "--port is empty"},
        ChoiceCase{"RememberedWhileListed", std::nullopt, "ttyACM0", kTwoUsb, "ttyACM0", "remembered"},
        ChoiceCase{"RememberedGoneFallsToSingleUsb", std::nullopt, "ttyACM3", kConsoleAndUsb, "ttyUSB0",
                   "the only USB or virtual port"},
        ChoiceCase{"SingleVirtual",
                   std::nullopt,
                   "",
                   {{"ttyS0", false}, {"ttyVR0", true}},
                   "ttyVR0",
                   "the only USB or virtual port"},
        ChoiceCase{"TwoUsbAreAmbiguous", std::nullopt, "", kTwoUsb, "",
                   "candidates: ttyS0 (not USB), ttyUSB0, ttyACM0"},
        ChoiceCase{
            "ConsoleAloneIsNeverTaken", std::nullopt, "", {{"ttyS0", false}}, "", "no USB or virtual port"},
        ChoiceCase{"NoPortsAtAll", std::nullopt, "", {}, "", "no serial port found"}),
    [](const testing::TestParamInfo<ChoiceCase>& row) { return std::string(row.param.name); });

// A USB adapter (ttyUSB0 below its interface, the strings on the device), a CDC ACM port (the
// interface itself under the device), and an on-board UART.
class PortDetailsTree : public testing::Test {
  protected:
    // Builds a fake root in the temporary directory. Each sys/class/tty entry links to a directory
    // under sys/devices, and that directory links to a driver directory under sys/bus. Only
    // ttyUSB0 gets a dev file and a by-id link.
    void SetUp() override {
        root = fs::path(dir.Path());
        fs::create_directories(root / "sys/class/tty");
        fs::create_directories(root / "dev/serial/by-id");
        fs::create_directories(root / "sys/bus/usb-serial/drivers/ftdi_sio");
        fs::create_directories(root / "sys/bus/usb/drivers/cdc_acm");
        fs::create_directories(root / "sys/bus/platform/drivers/serial8250");

        // ttyUSB0 lies below the interface 1-1:1.0, so the ids and strings are two directories up
        // from the tty's device link.
        const fs::path ftdi = root / "sys/devices/usb1/1-1";
        Device(ftdi, "0403", "6001", "FTDI", "FT232R USB UART", "A10K3XYZ");
        fs::create_directories(ftdi / "1-1:1.0/ttyUSB0");
        Tty("ttyUSB0", ftdi / "1-1:1.0/ttyUSB0", root / "sys/bus/usb-serial/drivers/ftdi_sio");
        test::WriteFile((root / "dev/ttyUSB0").string(), "");
        // The link is relative, and from dev/serial/by-id it reaches dev/ttyUSB0. The test expects
        // byIdPath to be the link's own path, not its target.
        fs::create_symlink("../../ttyUSB0",
                           root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");

        // For ttyACM0 the class link points at the interface directory itself, so the USB device
        // with the ids is only one directory up.
        const fs::path acm = root / "sys/devices/usb1/1-2";
        Device(acm, "0483", "5740", "Ostrel", "LF Reader", "");
        fs::create_directories(acm / "1-2:1.0");
        Tty("ttyACM0", acm / "1-2:1.0", root / "sys/bus/usb/drivers/cdc_acm");

        fs::create_directories(root / "sys/devices/platform/serial8250/tty/ttyS0");
        Tty("ttyS0", root / "sys/devices/platform/serial8250/tty/ttyS0",
            root / "sys/bus/platform/drivers/serial8250");
    }
    // Each value is written with a trailing newline, and the tests expect it without, so the
    // reader must strip it. An empty serial writes no file at all, which the ACM test expects to
    // read back as an empty string.
    static void Device(const fs::path& at, const char* vid, const char* pid, const char* maker,
                       const char* product, const char* serial) {
        fs::create_directories(at);
        test::WriteFile((at / "idVendor").string(), std::string(vid) + "\n");
        test::WriteFile((at / "idProduct").string(), std::string(pid) + "\n");
        test::WriteFile((at / "manufacturer").string(), std::string(maker) + "\n");
        test::WriteFile((at / "product").string(), std::string(product) + "\n");
        if (*serial != '\0') {
            test::WriteFile((at / "serial").string(), std::string(serial) + "\n");
        }
    }
    // Both links are absolute paths inside the fixture root. The driver link goes in the directory
    // the class entry points at, and the tests expect its last component (ftdi_sio, cdc_acm,
    // serial8250) as the driver name.
    void Tty(const std::string& name, const fs::path& device, const fs::path& driver) {
        fs::create_directories(root / "sys/class/tty" / name);
        fs::create_symlink(device, root / "sys/class/tty" / name / "device");
        fs::create_symlink(driver, device / "driver");
    }
    // Points ReadPortDetails at the fixture's tty class, dev and by-id directories, in that order,
    // in place of the system ones.
    PortDetails Read(const std::string& name) const {
        return ReadPortDetails(name, SystemPaths{(root / "sys/class/tty").string(), (root / "dev").string(),
                                                 (root / "dev/serial/by-id").string()});
    }

    test::TempDir dir;
    fs::path root;
};

// vidPid joins idVendor and idProduct with a colon: "0403" and "6001" give "0403:6001". devicePath
// comes from the dev file the fixture created.
TEST_F(PortDetailsTree, UsbAdapterCarriesItsIdsStringsDriverAndById) {
    const PortDetails d = Read("ttyUSB0");
    EXPECT_TRUE(d.usb);
    EXPECT_FALSE(d.virtualPort);
    EXPECT_EQ(d.devicePath, (root / "dev/ttyUSB0").string());
    EXPECT_EQ(d.byIdPath, (root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0").string());
    EXPECT_EQ(d.vidPid, "0403:6001");
    EXPECT_EQ(d.manufacturer, "FTDI");
    EXPECT_EQ(d.product, "FT232R USB UART");
    EXPECT_EQ(d.serial, "A10K3XYZ");
    EXPECT_EQ(d.driver, "ftdi_sio");
}

// No serial file and no by-id link: both fields come back empty, while the ids are still found one
// level up.
TEST_F(PortDetailsTree, AcmPortFindsItsDeviceAboveTheInterface) {
    const PortDetails d = Read("ttyACM0");
    EXPECT_TRUE(d.usb);
    EXPECT_EQ(d.vidPid, "0483:5740");
    EXPECT_EQ(d.product, "LF Reader");
    EXPECT_EQ(d.serial, "");
    EXPECT_EQ(d.driver, "cdc_acm");
    EXPECT_EQ(d.byIdPath, "");
}

// ttyS0 has no USB ids above it, so usb is false and vidPid empty, yet its driver is still read. A
// name with no class entry yields an empty driver, not a failure.
TEST_F(PortDetailsTree, OnBoardUartIsNoUsbPort) {
    const PortDetails d = Read("ttyS0");
    EXPECT_FALSE(d.usb);
    EXPECT_EQ(d.vidPid, "");
    EXPECT_EQ(d.driver, "serial8250");
    EXPECT_TRUE(Read("ttyNONE").driver.empty());
}

} // namespace
} // namespace ostrel::cli
