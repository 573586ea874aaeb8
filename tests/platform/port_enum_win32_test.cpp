// Serial ports on Windows: the registry's serial device map listed and watched, port names turned into
// device paths, the ids of a port's device read, and the hints for a port that would not open.
#include "platform/port_details.h"
#include "platform/port_enum.h"
#include "platform/port_hints.h"
#include "platform/port_watch.h"
#include "platform/win32/device_ids.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The test puts values of its own into the registry.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ostrel {
namespace {

// port is a std::string so that a row can carry a NUL inside the name, which a const char* would
// cut short.
struct PathCase {
    const char* name;
    std::string port;
    std::string path; // empty: refused
};

class ResolvePortPathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(ResolvePortPathTable, GivesTheDevicePathOrRefuses) {
    EXPECT_EQ(ResolvePortPath(GetParam().port), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Table, ResolvePortPathTable,
                         ::testing::Values(PathCase{"PlainName", "COM5", "\\\\.\\COM5"},
                                           PathCase{"TwoDigits", "COM10", "\\\\.\\COM10"},
                                           PathCase{"DevicePathAsGiven", "\\\\.\\COM7", "\\\\.\\COM7"},
                                           PathCase{"Empty", "", ""}, PathCase{"PrefixAlone", "\\\\.\\", ""},
                                           PathCase{"Drive", "C:\\x", ""},
                                           PathCase{"TrailingColon", "COM1:", ""},
                                           PathCase{"Slash", "a/b", ""}, PathCase{"Backslash", "a\\b", ""},
                                           PathCase{"UpAFolder", "..", ""},
                                           PathCase{"DevicePathUpAFolder", "\\\\.\\..\\x", ""},
                                           PathCase{"DevicePathToADrive", "\\\\.\\C:\\x", ""},
                                           PathCase{"OtherPrefix", "\\\\?\\C:\\x", ""},
                                           PathCase{"NulInside", std::string("COM1\0x", 6), ""}),
                         [](const auto& row) { return std::string(row.param.name); });

// One device: the hardware and instance ids as the system reports them, the expected "vvvv:pppp",
// the serial and the USB flag. An empty string means nothing should be found.
struct IdCase {
    const char* name;
    const char* hardwareId;
    const char* instanceId;
    const char* vidPid;
    const char* serial;
    bool usb;
};

class DeviceIdTable : public ::testing::TestWithParam<IdCase> {};

TEST_P(DeviceIdTable, ReadsVendorProductSerialAndBus) {
    const IdCase& c = GetParam();
    EXPECT_EQ(VidPidFromHardwareId(c.hardwareId), c.vidPid);
    EXPECT_EQ(SerialFromInstanceId(c.instanceId), c.serial);
    EXPECT_EQ(IsUsbHardwareId(c.hardwareId), c.usb);
}

// Vendor and product come from VID_xxxx and PID_xxxx and are given in lower case. "VID_403" has
// only three digits, so it gives "". A USB serial is the instance id's last part, but it is empty
// when that part holds '&'. FTDIBUS ids join with '+', and "DN05XYZ1A" is expected as "DN05XYZ1".
// FTDIBUS counts as USB; ACPI does not.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceIdTable,
    ::testing::Values(IdCase{"UsbWithSerial", "USB\\VID_0403&PID_6001&REV_0600",
                             "USB\\VID_0403&PID_6001\\A700ABCD", "0403:6001", "A700ABCD", true},
                      IdCase{"UsbLowerCaseAndHexLetters", "usb\\vid_04d8&pid_000A",
                             "USB\\VID_04D8&PID_000A\\X1", "04d8:000a", "X1", true},
                      IdCase{"UsbSerialMadeUpBySystem", "USB\\VID_067B&PID_2303&REV_0300",
                             "USB\\VID_067B&PID_2303\\5&2A1B3C4D&0&2", "067b:2303", "", true},
                      IdCase{"FtdiBus", "FTDIBUS\\COMPORT&VID_0403&PID_6015",
                             "FTDIBUS\\VID_0403+PID_6015+DN05XYZ1A\\0000", "0403:6015", "DN05XYZ1", true},
                      IdCase{"FtdiBusWithoutSerial", "FTDIBUS\\COMPORT&VID_0403&PID_6015",
                             "FTDIBUS\\VID_0403+PID_6015\\0000", "0403:6015", "", true},
                      IdCase{"OnBoardPort", "ACPI\\PNP0501", "ACPI\\PNP0501\\1", "", "", false},
                      IdCase{"ShortId", "USB\\VID_403&PID_6001", "USB\\VID_0403&PID_6001", "", "", true},
                      IdCase{"Empty", "", "", "", "", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(OpenFailureHint, NamesTheOtherProgramOrTheMissingDevice) {
    // A busy port and a denied open give the same hint, and it must begin with the path: rfind at
    // position 0 tests for a prefix.
    for (int code : {EBUSY, EACCES}) {
        const std::string hint = OpenFailureHint(code, "\\\\.\\COM5");
        EXPECT_EQ(hint.rfind("\\\\.\\COM5 is in use", 0), 0u) << hint;
        EXPECT_NE(hint.find("Close the other program"), std::string::npos) << hint;
    }
    const std::string missing = OpenFailureHint(ENOENT, "\\\\.\\COM9");
    EXPECT_NE(missing.find("No device at \\\\.\\COM9"), std::string::npos) << missing;
    // EIO has no hint, and only ENOENT counts as a missing device among the codes tried.
    EXPECT_EQ(OpenFailureHint(EIO, "\\\\.\\COM5"), "");
    EXPECT_TRUE(IsMissingDevice(ENOENT));
    EXPECT_FALSE(IsMissingDevice(EBUSY));
}

// A number the system does not know still gets its device path. Concatenating the four text fields
// checks in one expectation that they are all empty.
TEST(ReadPortDetails, APortTheSystemDoesNotKnowHasItsPathAndNothingElse) {
    const PortDetails details = ReadPortDetails("COM250");
    EXPECT_EQ(details.name, "COM250");
    EXPECT_EQ(details.devicePath, "\\\\.\\COM250");
    EXPECT_FALSE(details.usb);
    EXPECT_FALSE(details.virtualPort);
    EXPECT_EQ(details.vidPid + details.manufacturer + details.product + details.serial, "");
}

// Values of ours in the serial device map for the time of a test (writing there takes an
// administrator on Windows; Wine lets anyone).
class SerialMapFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // REG_OPTION_VOLATILE keeps a key this call creates only until restart, and KEY_SET_VALUE
        // is the only right the fixture needs. On failure key_ is reset and the test is skipped,
        // so TearDown does nothing.
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            GTEST_SKIP() << "the serial device map is not writable for this user";
        }
    }
    void TearDown() override {
        if (key_ == nullptr) {
            return;
        }
        // Only the values this test wrote are deleted; the values already in the map stay.
        for (const std::wstring& name : added_) {
            ::RegDeleteValueW(key_, name.c_str());
        }
        ::RegCloseKey(key_);
    }

    // The name is recorded only after the write succeeds, so TearDown never deletes a value that
    // was never written.
    void Add(const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
        ASSERT_EQ(::RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes),
                  ERROR_SUCCESS);
        added_.push_back(name);
    }
    void AddText(const std::wstring& name, const std::wstring& text) {
        // The REG_SZ size is in bytes and includes the terminating NUL: "COM42" is (5 + 1) * 2 =
        // 12 bytes.
        Add(name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    HKEY key_ = nullptr;
    std::vector<std::wstring> added_;
};

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(SerialMapFixture, ListsTheNamesThatAreTextsAndFitTheBuffer) {
    // Three values are written: a text, a DWORD that is no text, and a name too long to be listed.
    AddText(L"\\Device\\OstrelTest0", L"COM42");
    const DWORD number = 43;
    Add(L"\\Device\\OstrelTest1", REG_DWORD, &number, sizeof number);
    // "COM" followed by 200 nines is 203 characters, beyond the 100 checked below.
    AddText(L"\\Device\\OstrelTest2", L"COM" + std::wstring(200, L'9'));
    const std::vector<std::string> names = ListSerialDevices();
    EXPECT_TRUE(Has(names, "COM42"));
    EXPECT_FALSE(
        std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.size() > 100; }));
    // ListAllPorts adds nothing to the serial map here and keeps its order.
    EXPECT_EQ(ListAllPorts(), names);
}

TEST_F(SerialMapFixture, AWatchWakesForEachChangeOfTheMap) {
    auto watch = PortWatch::Open();
    ASSERT_TRUE(watch.ok()) << watch.error().text;
    // On this platform the watch follows the device map but not a virtual port folder.
    EXPECT_TRUE(watch->WatchesUsb());
    EXPECT_FALSE(watch->WatchesVirtual());
    // Nothing is pending before the first change.
    EXPECT_FALSE(watch->Wait(0));
    AddText(L"\\Device\\OstrelTest3", L"COM43");
    EXPECT_TRUE(watch->Wait(10000));
    // The wake was used up, and no further wake is left queued.
    EXPECT_FALSE(watch->Wait(0));
    // Asked again after the first wake: the next change is seen as well.
    AddText(L"\\Device\\OstrelTest4", L"COM44");
    // The watch is armed again after each wake, so the second change wakes it too.
    EXPECT_TRUE(watch->Wait(10000));
}

} // namespace
} // namespace ostrel
