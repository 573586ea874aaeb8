/*
 * Maps the port settings dialog's choices onto the line settings record. It provides a fixed list
 * of offered rates, a parser for a typed rate, and a two-way mapping between the record's flow
 * control fields and the dialog's three modes.
 */
#include "app/port_settings_form.h"

#include <cctype>

namespace ostrel {

namespace {

constexpr uint32_t kMaxBaudRate = 4000000; // the fastest USB serial adapters
constexpr char kXon = 0x11;                // DC1: resume sending
constexpr char kXoff = 0x13;               // DC3: pause sending

} // namespace

const std::vector<uint32_t>& StandardBaudRates() {
    static const std::vector<uint32_t> rates = {110,   300,   600,   1200,   2400,   4800,   9600,  14400,
                                                19200, 38400, 57600, 115200, 230400, 460800, 921600};
    return rates;
}

std::optional<uint32_t> ParseBaudRate(const std::string& text) {
    // Only spaces are trimmed, so a tab fails the digit check below; empty or all-space text gives
    // npos and is refused before end is used.
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (size_t i = begin; i <= end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checking after every digit keeps value far from overflow: "99999999" is refused at its
        // seventh digit, once 9999999 exceeds the limit.
        if (value > kMaxBaudRate) {
            return std::nullopt;
        }
    }
    // "0" or "000" pass the digit loop but name no rate.
    if (value == 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

FlowControl GetFlowControl(const ComSettings& s) {
    // Hardware is tested first, so a record with both CTS flow and XON/XOFF set reads as RtsCts.
    if (s.fOutxCtsFlow || s.fRtsControl == kRtsControlHandshake) {
        return FlowControl::RtsCts;
    }
    if (s.fOutX || s.fInX) {
        return FlowControl::XonXoff;
    }
    return FlowControl::None;
}

void SetFlowControl(ComSettings& s, FlowControl mode) {
    const bool hardware = mode == FlowControl::RtsCts;
    const bool software = mode == FlowControl::XonXoff;
    s.fOutxCtsFlow = hardware ? 1 : 0;
    // Every mode but RtsCts sets RTS to disabled, replacing an enabled RTS line as well.
    s.fRtsControl = hardware ? kRtsControlHandshake : kRtsControlDisable;
    s.fOutX = software ? 1 : 0;
    s.fInX = software ? 1 : 0;
    // Without characters of its own the line would pause on NUL; use the usual DC1/DC3.
    if (software && s.XonChar == 0 && s.XoffChar == 0) {
        s.XonChar = kXon;
        s.XoffChar = kXoff;
    }
}

} // namespace ostrel
