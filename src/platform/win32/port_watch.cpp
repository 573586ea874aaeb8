#include "platform/port_watch.h"

#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

namespace ostrel {

namespace {

// The serial device map the system rewrites as ports come and go, and the folder that holds it: a
// system that has never had a serial port has no map yet, and its first adapter creates it there.
constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const wchar_t* kDeviceMapKey = L"HARDWARE\\DEVICEMAP";
// A value added, changed or removed, or a key added or removed below the watched one.
constexpr DWORD kChanges = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
// Keeps the request alive when the thread that made it ends (Windows 8 and later; refused before).
constexpr DWORD kThreadAgnostic = 0x10000000L;

} // namespace

// The watched registry key and the event its change notification sets.
struct PortWatch::Watches {
    HKEY key = nullptr;
    HANDLE changed = nullptr;
    bool wholeMap = false; // watching the device map's folder, the serial map not being there yet
    bool armed = false;

    Watches() = default;
    Watches(const Watches&) = delete;
    Watches& operator=(const Watches&) = delete;
    ~Watches() {
        CloseKey();
        if (changed != nullptr) {
            ::CloseHandle(changed);
        }
    }

    void CloseKey() {
        if (key != nullptr) {
            ::RegCloseKey(key);
            key = nullptr;
        }
        armed = false;
    }

    LSTATUS Notify() {
        LSTATUS rc = ::RegNotifyChangeKeyValue(key, wholeMap, kChanges | kThreadAgnostic, changed, TRUE);
        if (rc == ERROR_INVALID_PARAMETER) {
            rc = ::RegNotifyChangeKeyValue(key, wholeMap, kChanges, changed, TRUE);
        }
        return rc;
    }

    // Asks to be told of the next change: on the key held, else on the serial map or, while there is
    // none, its folder. The system's code when nothing can be watched.
    LSTATUS Arm() {
        if (key != nullptr && !wholeMap && Notify() == ERROR_SUCCESS) {
            armed = true;
            return ERROR_SUCCESS;
        }
        CloseKey(); // gone with the map, or the folder watched until the map came
        wholeMap = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_NOTIFY, &key) != ERROR_SUCCESS;
        if (wholeMap) {
            key = nullptr;
            if (const LSTATUS rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceMapKey, 0, KEY_NOTIFY, &key);
                rc != ERROR_SUCCESS) {
                key = nullptr;
                return rc;
            }
        }
        const LSTATUS rc = Notify();
        armed = rc == ERROR_SUCCESS;
        return rc;
    }
};

PortWatch::PortWatch() : watches_(std::make_unique<Watches>()) {}
PortWatch::PortWatch(PortWatch&& other) noexcept = default;
PortWatch& PortWatch::operator=(PortWatch&& other) noexcept = default;
PortWatch::~PortWatch() = default;

bool PortWatch::WatchesUsb() const {
    return watches_ && watches_->armed;
}

bool PortWatch::WatchesVirtual() const {
    return false;
}

Result<PortWatch> PortWatch::Open() {
    PortWatch watch;
    watch.watches_->changed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (watch.watches_->changed == nullptr) {
        return Win32Error(::GetLastError());
    }
    if (const LSTATUS rc = watch.watches_->Arm(); rc != ERROR_SUCCESS) {
        return Win32Error(static_cast<unsigned long>(rc));
    }
    return watch;
}

bool PortWatch::Wait(int timeoutMs) {
    if (!watches_) {
        return false; // moved from
    }
    // Not armed (the map could not be watched again after a change): the wait still lasts its time,
    // so that a caller's loop never spins, and the next wait tries again.
    if (!watches_->armed) {
        watches_->Arm();
    }
    const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    if (::WaitForSingleObject(watches_->changed, wait) != WAIT_OBJECT_0) {
        return false;
    }
    ::ResetEvent(watches_->changed);
    // Each request reports one change; ask again before the caller looks, so none is missed between.
    watches_->armed = false;
    watches_->Arm();
    return true;
}

} // namespace ostrel
