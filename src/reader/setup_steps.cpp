#include "reader/setup_steps.h"

#include "base/hex_text.h"
#include "panel/panel_rules.h"
#include "reader/reader_protocol.h"

#include <algorithm>
#include <cstdio>

namespace ostrel {

namespace {

// Echo offsets: the length of the keyword and its blank.
constexpr size_t kOffset2 = 3; // "AP ", "FD ", "BT "
constexpr size_t kOffset3 = 4; // "ARD ", "TRT ", "TON ", "BTM "
constexpr size_t kOffset4 = 5; // "SOUT ", "SEMI ", "CIDO ", "TIME "
constexpr size_t kOffset5 = 6; // "TTYPE ", "TUNIT "

const char* OnOff(const Control& box) {
    return box.checked ? "1" : "0";
}

std::string TwoDigits(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", value);
    return buf;
}

// A two-character field starting with "0" is sent without that zero: the reader echoes numbers
// without leading zeros.
std::string WithoutLeadingZero(const std::string& text) {
    if (text.size() == 2 && text[0] == '0') {
        return text.substr(1);
    }
    return text;
}

// The reading time field holds seconds; the reader counts tenths.
std::string ReadingTimeTenths(const std::string& text) {
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > 100000) {
            break;
        }
        value = value * 10 + (c - '0');
    }
    return std::to_string(value * 10);
}

const char* DataFormatCode(const PanelState& p) {
    if (p.formatHex.checked) {
        return "1";
    }
    if (p.formatIso11784.checked) {
        if (p.iso11784Dec.checked) {
            return "2";
        }
        return p.iso11784Hex.checked ? "7" : "3";
    }
    return p.isoBdeDec.checked ? "4" : "1";
}

// Compares n reply characters with the command from offset on; n below 1 compares nothing. A reply
// character without a command character to match (past the command's CR) is a difference.
bool EchoMatches(std::string_view command, size_t offset, std::string_view reply, long n) {
    for (long i = 0; i < n; ++i) {
        const auto at = static_cast<size_t>(i);
        if (at >= reply.size() || offset + at >= command.size() || reply[at] != command[offset + at]) {
            return false;
        }
    }
    return true;
}

std::string Without(std::string_view text, char drop) {
    std::string out;
    for (char c : text) {
        if (c != drop) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::string SetupTimeCommand(const std::tm& now) {
    return "TIME " + TwoDigits(now.tm_hour) + TwoDigits(now.tm_min) + TwoDigits(now.tm_sec) + kCmdEnd;
}

std::string SetupDateCommand(const std::tm& now) {
    return "DATE " + TwoDigits(now.tm_mday) + TwoDigits(now.tm_mon + 1) +
           TwoDigits((now.tm_year + 1900) % 100) + kCmdEnd;
}

std::vector<SetupStep> BuildSetupSteps(const PanelState& p, const std::tm& now, const ReplyWaits& waits) {
    std::vector<SetupStep> steps;
    auto add = [&](int number, std::string command, size_t offset, EchoRule rule = EchoRule::Value) {
        const bool bluetooth = number == kSetupStepBluetooth || number == kSetupStepBluetoothMode;
        steps.push_back(
            {number, std::move(command), bluetooth ? waits.setupBluetoothMs : waits.setupMs, rule, offset});
    };
    auto value = [](const char* keyword, const std::string& argument) {
        return std::string(keyword) + " " + argument + kCmdEnd;
    };

    add(0, value("ARD", OnOff(p.enableData)), kOffset3);
    // In SEMI mode the reader outputs carrier IDs only: transponder and temperature settings do not apply.
    if (!p.semi.checked) {
        add(1, value("TRT", HexNumber(TransponderMask(p), 4)), kOffset3);
        add(2, value("TTYPE", p.tempEm4115.checked ? "1" : p.tempEl9265.checked ? "2" : "0"), kOffset5);
        add(3, value("CDB", OnOff(p.cdb)), kOffset3);
        add(4, value("TUNIT", p.celsius.checked ? "0" : "1"), kOffset5);
    }
    add(5, value("HID", OnOff(p.hid)), kOffset3);
    const std::string ton = value("TON", p.ton.text);
    // The reader echoes a switch off time below 10 without its leading zero.
    add(kSetupStepTon, ton, ton.find("TON 0") != std::string::npos ? kOffset4 : kOffset3);
    add(7, value("TOR", ReadingTimeTenths(p.tor.text)), kOffset3);
    add(8, value("VMC", OnOff(p.vmc)), kOffset3);
    add(9, value("SOUT", p.soutIso.checked ? "0" : "1"), kOffset4);
    add(10, value("AP", p.preCharacters.text), kOffset2);
    add(11, value("HP", p.preCharacters.text), kOffset2);
    add(12, value("AS", p.seperator1.text), kOffset2);
    add(13, value("HS", p.seperator1.text), kOffset2);
    add(14, value("AD", p.seperator2.text), kOffset2);
    add(15, value("HD", p.seperator2.text), kOffset2);
    add(16, value("AT", p.postCharacters.text), kOffset2);
    add(17, value("HT", p.postCharacters.text), kOffset2);
    add(18, value("SEMI", OnOff(p.semi)), kOffset4);
    if (p.semi.checked) {
        add(19, value("ALGO", "23"), kOffset4);
        // The carrier ID window is cleared first so that no intermediate offset + length exceeds the data.
        add(20, value("CIDO", "0"), kOffset4);
        add(21, value("CIDL", "0"), kOffset4);
        add(22, value("CIDO", WithoutLeadingZero(p.carrierIdOffset.text)), kOffset4);
        add(23, value("CIDL", WithoutLeadingZero(p.carrierIdLength.text)), kOffset4);
        add(24, value("CIDF", p.carrierIdAscii.checked ? "1" : "0"), kOffset4);
    }
    add(25, value("FD", DataFormatCode(p)), kOffset2);
    add(kSetupStepBluetooth, value("BT", OnOff(p.bluetooth)), kOffset2);
    if (p.bluetooth.checked) {
        add(kSetupStepBluetoothMode, value("BTM", p.bluetoothHid.checked ? "1" : "0"), kOffset3);
    }
    if (p.fullIso && p.setTimeDate.checked) {
        add(kSetupStepTime, SetupTimeCommand(now), kOffset4, EchoRule::Time);
        add(kSetupStepDate, SetupDateCommand(now), kOffset4, EchoRule::Date);
    }
    if (p.fullIso) {
        add(30, value("DBA", OnOff(p.database)), kOffset3);
    }
    add(kSetupStepSave, kCmdSave, 0, EchoRule::NoErrorMark);
    return steps;
}

bool SetupReplyConfirms(const SetupStep& step, std::string_view reply, std::string_view receiveText) {
    const auto length = static_cast<long>(reply.size());
    switch (step.rule) {
    case EchoRule::Value:
        return EchoMatches(step.command, step.echoOffset, reply, length - 2);
    case EchoRule::Time: {
        const std::string digits = Without(reply, ':');
        if (digits == "000000\r\n") {
            return true;
        }
        return EchoMatches(step.command, step.echoOffset, digits, length - 4);
    }
    case EchoRule::Date: {
        std::string digits = Without(reply, '.');
        // Drop the century: the command carries a two-digit year.
        digits.erase(std::min<size_t>(4, digits.size()), 2);
        if (digits == "010100\r\n") {
            return true;
        }
        return EchoMatches(step.command, step.echoOffset, digits, length - 6);
    }
    case EchoRule::NoErrorMark:
        // The reply itself counts too: while the display is paused it never reaches the receive text.
        return receiveText.find(kReplyErrorMark) == std::string_view::npos &&
               reply.find(kReplyErrorMark) == std::string_view::npos;
    }
    return false;
}

} // namespace ostrel
