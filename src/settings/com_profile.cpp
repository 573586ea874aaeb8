// The COM_Settings section of the application profile.
#include "settings/com_profile.h"

#include <cstdint>

namespace ostrel {

namespace {

// The highest rate a serial driver is asked for.
constexpr int kMaxBaudRate = 4000000;

ComSettings Defaults() {
    return ComSettings{};
}

uint8_t Bit(int value) {
    return static_cast<uint8_t>(value & 1);
}

} // namespace

std::string ReadComPortName(const AppProfile& profile) {
    return profile.GetProfileString(kComSettingsSection, kComPortEntry, "");
}

void ReadComSettings(const AppProfile& profile, ComSettings& s) {
    const ComSettings d = Defaults();
    auto get = [&](const char* entry, int fallback) {
        return profile.GetProfileInt(kComSettingsSection, entry, fallback);
    };
    // A stored value that no port can take falls back to its default: kept as it was, it would fail
    // every open, and with no port open there would be no way to correct it from the window.
    auto within = [&](const char* entry, int fallback, int low, int high) {
        const int v = get(entry, fallback);
        return v >= low && v <= high ? v : fallback;
    };
    s.BaudRate = static_cast<uint32_t>(within("Baudrate", static_cast<int>(d.BaudRate), 1, kMaxBaudRate));
    s.ByteSize = static_cast<uint8_t>(within("ByteSize", d.ByteSize, 5, 8));
    s.Parity = static_cast<uint8_t>(within("Parity", d.Parity, kNoParity, kSpaceParity));
    s.StopBits = static_cast<uint8_t>(within("StopBits", d.StopBits, kOneStopBit, kTwoStopBits));
    s.fBinary = Bit(get("fBinary", d.fBinary));
    s.fParity = Bit(get("fParity", d.fParity));
    s.fOutxCtsFlow = Bit(get("fOutxCtsFlow", d.fOutxCtsFlow));
    s.fOutxDsrFlow = Bit(get("fOutxDsrFlow", d.fOutxDsrFlow));
    s.fDtrControl = static_cast<uint8_t>(get("fDtrControl", d.fDtrControl) & 3);
    s.fDsrSensitivity = Bit(get("fDsrSensitivity", d.fDsrSensitivity));
    s.fTXContinueOnXoff = Bit(get("fTXContinueOnXoff", d.fTXContinueOnXoff));
    s.fOutX = Bit(get("fOutX", d.fOutX));
    s.fInX = Bit(get("fInX", d.fInX));
    s.ErrorChar = 0;
    s.fNull = 0;
    s.fRtsControl = kRtsControlDisable;
    s.fAbortOnError = 0;
}

bool WriteComSettings(AppProfile& profile, const std::string& portName, const ComSettings& s) {
    bool ok = profile.WriteProfileString(kComSettingsSection, kComPortEntry, portName).ok();
    auto put = [&](const char* entry, int value) {
        ok = profile.WriteProfileInt(kComSettingsSection, entry, value) && ok;
    };
    put("Baudrate", static_cast<int>(s.BaudRate));
    put("ByteSize", s.ByteSize);
    put("Parity", s.Parity);
    put("StopBits", s.StopBits);
    put("fBinary", s.fBinary & 1);
    put("fParity", s.fParity & 1);
    put("fOutxCtsFlow", s.fOutxCtsFlow & 1);
    put("fOutxDsrFlow", s.fOutxDsrFlow & 1);
    put("fDtrControl", s.fDtrControl & 3);
    put("fDsrSensitivity", s.fDsrSensitivity & 1);
    put("fTXContinueOnXoff", s.fTXContinueOnXoff & 1);
    put("fOutX", s.fOutX & 1);
    put("fInX", s.fInX & 1);
    return ok;
}

} // namespace ostrel
