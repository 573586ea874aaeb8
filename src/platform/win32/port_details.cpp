#include "platform/port_details.h"

#include "platform/port_enum.h"
#include "platform/win32/device_ids.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

#include <cwctype>
#include <string_view>
// SetupAPI's header needs the types windows.h declares.
#include <setupapi.h>

namespace ostrel {

namespace {

// The device setup class of COM and LPT ports, and the interface that serial ports outside that class
// (some USB modems, virtual port drivers) announce; the system's fixed GUIDs.
constexpr GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr GUID kComPortInterface = {
    0x86e0d1e0, 0x8089, 0x11d0, {0x9c, 0xe4, 0x08, 0x00, 0x3e, 0x30, 0x1f, 0x73}};
// Device properties and ids are short texts; longer ones are not read.
constexpr DWORD kPropertyChars = 1024;
// The registry value of a port's device key that holds its name (COM5).
constexpr const wchar_t* kPortNameValue = L"PortName";

// A text property of the device: the first string of a list (hardware ids), empty when unreadable.
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t buffer[kPropertyChars + 2] = {};
    DWORD type = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(buffer),
                                             kPropertyChars * sizeof(wchar_t), nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
        return {};
    }
    return Utf8FromWide(std::wstring_view(buffer));
}

std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
    wchar_t buffer[kPropertyChars + 1] = {};
    if (!::SetupDiGetDeviceInstanceIdW(set, &device, buffer, kPropertyChars, nullptr)) {
        return {};
    }
    return Utf8FromWide(std::wstring_view(buffer));
}

// The COM name the device's own registry key gives it; empty when it has none.
std::wstring PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t buffer[kPropertyChars + 1] = {};
    DWORD type = 0;
    DWORD bytes = kPropertyChars * sizeof(wchar_t);
    const LSTATUS rc =
        ::RegQueryValueExW(key, kPortNameValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        return {};
    }
    return std::wstring(buffer);
}

bool SameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towupper(a[i]) != std::towupper(b[i])) {
            return false;
        }
    }
    return true;
}

// Fills details from the device in set whose port name is name; false when there is none.
bool ReadFromSet(HDEVINFO set, const std::wstring& name, PortDetails& details) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        if (!SameName(PortNameOf(set, device), name)) {
            continue;
        }
        const std::string hardwareId = DeviceProperty(set, device, SPDRP_HARDWAREID);
        details.usb = IsUsbHardwareId(hardwareId);
        details.vidPid = VidPidFromHardwareId(hardwareId);
        details.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
        details.product = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
        details.driver = DeviceProperty(set, device, SPDRP_SERVICE);
        details.serial = SerialFromInstanceId(InstanceId(set, device));
        return true;
    }
    return false;
}

} // namespace

PortDetails ReadPortDetails(const std::string& name) {
    PortDetails details;
    details.name = name;
    details.devicePath = ResolvePortPath(name);
    const std::wstring wide = WideFromUtf8(name);
    struct Source {
        const GUID* guid;
        DWORD flags;
    };
    for (const Source& source : {Source{&kPortsClass, DIGCF_PRESENT},
                                 Source{&kComPortInterface, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE}}) {
        const HDEVINFO set = ::SetupDiGetClassDevsW(source.guid, nullptr, nullptr, source.flags);
        if (set == INVALID_HANDLE_VALUE) {
            continue;
        }
        const bool found = ReadFromSet(set, wide, details);
        ::SetupDiDestroyDeviceInfoList(set);
        if (found) {
            break;
        }
    }
    return details;
}

} // namespace ostrel
