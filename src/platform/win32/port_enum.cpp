#include "platform/port_enum.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

#include <string_view>

namespace ostrel {

namespace {

// The registry's serial device map: one value per port, its data the port's name (COM3).
constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// The data buffer the port list has always read a value into; a value that does not fit is no port
// name and is left out.
constexpr DWORD kPortNameBufferBytes = 260;
// The longest value name the registry holds (16383 characters and the terminating zero).
constexpr DWORD kMaxValueNameChars = 16384;
// What makes a device path of a port name, and lets COM10 and above open.
constexpr std::string_view kDevicePrefix = "\\\\.\\";

// A name that stays one device name: no path separator, no drive colon, no step up a folder.
bool IsPlainDeviceName(std::string_view name) {
    return !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

} // namespace

std::vector<std::string> ListSerialDevices() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return names; // no serial port has ever been there, or the map is not ours to read
    }
    std::wstring valueName(kMaxValueNameChars, L'\0');
    wchar_t data[kPortNameBufferBytes / sizeof(wchar_t)];
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = kMaxValueNameChars;
        DWORD type = 0;
        DWORD dataBytes = sizeof data;
        const LSTATUS rc = ::RegEnumValueW(key, index, valueName.data(), &nameChars, nullptr, &type,
                                           reinterpret_cast<BYTE*>(data), &dataBytes);
        if (rc == ERROR_MORE_DATA) {
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            break; // ERROR_NO_MORE_ITEMS, or the key went away while it was read
        }
        if (type != REG_SZ) {
            continue;
        }
        // The stored zero may be there or not; the data may also hold more than one.
        std::wstring_view port(data, dataBytes / sizeof(wchar_t));
        port = port.substr(0, port.find(L'\0'));
        if (!port.empty()) {
            names.push_back(Utf8FromWide(port));
        }
    }
    ::RegCloseKey(key);
    return names;
}

std::vector<std::string> ListAllPorts() {
    return ListSerialDevices();
}

std::string ResolvePortPath(const std::string& name) {
    const bool devicePath = name.rfind(kDevicePrefix, 0) == 0;
    const std::string_view device = devicePath ? std::string_view(name).substr(kDevicePrefix.size()) : name;
    if (!IsPlainDeviceName(device)) {
        return {};
    }
    return std::string(kDevicePrefix) + std::string(device);
}

} // namespace ostrel
