// The line settings record. Its fields keep the names of the Windows DCB, so the profile entries and
// the port settings dialog speak of the same things on every platform.
#pragma once

#include <cstdint>

namespace ostrel {

// Parity codes.
enum : uint8_t { kNoParity = 0, kOddParity = 1, kEvenParity = 2, kMarkParity = 3, kSpaceParity = 4 };
// Stop bit codes.
enum : uint8_t { kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2 };
// DTR control codes.
enum : uint8_t { kDtrControlDisable = 0, kDtrControlEnable = 1, kDtrControlHandshake = 2 };
// RTS control codes.
enum : uint8_t { kRtsControlDisable = 0, kRtsControlEnable = 1, kRtsControlHandshake = 2 };

struct ComSettings {
    uint32_t DCBlength = 28;
    uint32_t BaudRate = 19200;
    uint8_t fBinary = 1;
    uint8_t fParity = 0;
    uint8_t fOutxCtsFlow = 0;
    uint8_t fOutxDsrFlow = 0;
    uint8_t fDtrControl = kDtrControlDisable; // 0..2 (two bits: 3 is kept as stored)
    uint8_t fDsrSensitivity = 0;
    uint8_t fTXContinueOnXoff = 0;
    uint8_t fOutX = 0;
    uint8_t fInX = 0;
    uint8_t fErrorChar = 0;
    uint8_t fNull = 0;
    uint8_t fRtsControl = kRtsControlDisable; // 0..3
    uint8_t fAbortOnError = 0;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t ByteSize = 8;
    uint8_t Parity = kNoParity;
    uint8_t StopBits = kOneStopBit;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;

    bool operator==(const ComSettings&) const = default;
};

// How long one character takes on a line with these settings, in microseconds: start bit, data bits, the
// parity bit when parity is on, and the stop bits (1.5 counted as 2, to err on the long side). A baud
// rate of 0 counts as 1 baud. Pure.
inline uint64_t CharacterTimeUs(const ComSettings& s) {
    const uint64_t bits =
        1u + s.ByteSize + (s.Parity != kNoParity ? 1u : 0u) + (s.StopBits == kOneStopBit ? 1u : 2u);
    const uint64_t baud = s.BaudRate != 0 ? s.BaudRate : 1;
    return (bits * 1000000u + baud - 1) / baud;
}

} // namespace ostrel
