#include "reader/setup_steps.h"

#include "base/wire_text.h"
#include "reader/reader_protocol.h"
#include "settings/settings_table.h"

#include <algorithm>
#include <cstdio>

namespace ostrel {

namespace {

// The reader repeats a value without its command's keyword and the blank after it.
size_t EchoOffset(std::string_view keyword) {
    return keyword.size() + 1;
}

std::string TwoDigits(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", value);
    return buf;
}

// A two-character field starting with "0" is sent without that zero: the reader echoes numbers
// without leading zeros.
// The reader's carrier ID algorithm for SEMI mode.
constexpr const char* kSemiAlgorithm = "23";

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
    if (p.dataFormat.Is(DataFormat::Hex)) {
        return "1";
    }
    if (p.dataFormat.Is(DataFormat::Iso11784)) {
        if (p.iso11784Format.Is(Iso11784Format::Dec)) {
            return "2";
        }
        return p.iso11784Format.Is(Iso11784Format::Hex) ? "7" : "3";
    }
    return p.isoBdeFormat.Is(IsoBdeFormat::Dec) ? "4" : "1";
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
    auto command = [](std::string_view keyword, const std::string& argument) {
        return std::string(keyword) + " " + argument + kCmdEnd;
    };
    // A setting sent as the settings file keeps it; the table names the setting each keyword sends.
    auto send = [&](int number, std::string_view keyword) {
        const SettingItem* item = SettingSentBy(keyword);
        add(number, command(keyword, item != nullptr ? SettingValue(p, *item) : std::string()),
            EchoOffset(keyword));
    };
    // A command whose argument is made here.
    auto sendArgument = [&](int number, std::string_view keyword, const std::string& argument) {
        add(number, command(keyword, argument), EchoOffset(keyword));
    };

    send(0, "ARD");
    // In SEMI mode the reader outputs carrier IDs only: transponder and temperature settings do not apply.
    if (!p.semi.checked) {
        send(1, "TRT");
        send(2, "TTYPE");
        send(3, "CDB");
        send(4, "TUNIT");
    }
    send(5, "HID");
    const std::string ton = command("TON", p.ton.text);
    // The reader echoes a switch off time below 10 without its leading zero.
    const size_t leadingZero = ton.find("TON 0") != std::string::npos ? 1 : 0;
    add(kSetupStepTon, ton, EchoOffset("TON") + leadingZero);
    sendArgument(7, "TOR", ReadingTimeTenths(p.tor.text));
    send(8, "VMC");
    send(9, "SOUT");
    int number = 10;
    for (const char* keyword : {"AP", "HP", "AS", "HS", "AD", "HD", "AT", "HT"}) {
        send(number++, keyword);
    }
    send(18, "SEMI");
    if (p.semi.checked) {
        sendArgument(19, "ALGO", kSemiAlgorithm);
        // The carrier ID window is cleared first so that no intermediate offset + length exceeds the data.
        sendArgument(20, "CIDO", "0");
        sendArgument(21, "CIDL", "0");
        sendArgument(22, "CIDO", WithoutLeadingZero(p.carrierIdOffset.text));
        sendArgument(23, "CIDL", WithoutLeadingZero(p.carrierIdLength.text));
        send(24, "CIDF");
    }
    sendArgument(25, "FD", DataFormatCode(p));
    send(kSetupStepBluetooth, "BT");
    if (p.bluetooth.checked) {
        send(kSetupStepBluetoothMode, "BTM");
    }
    if (p.fullIso && p.setTimeDate.checked) {
        add(kSetupStepTime, SetupTimeCommand(now), EchoOffset("TIME"), EchoRule::Time);
        add(kSetupStepDate, SetupDateCommand(now), EchoOffset("DATE"), EchoRule::Date);
    }
    if (p.fullIso) {
        send(30, "DBA");
    }
    add(kSetupStepSave, kCmdSave, 0, EchoRule::NoErrorMark);
    return steps;
}

Status CheckSetupValues(const PanelState& p) {
    for (const SetupStep& step : BuildSetupSteps(p, std::tm{})) {
        const std::string_view command = step.command;
        const size_t blank = command.find(' ');
        const std::string_view keyword = command.substr(0, blank);
        std::string_view value =
            blank == std::string_view::npos ? std::string_view() : command.substr(blank + 1);
        value.remove_suffix(value.ends_with('\r') ? 1 : 0); // the command's own end
        const SettingItem* item = SettingSentBy(keyword);
        const std::string field = item != nullptr ? item->key : "the " + std::string(keyword) + " value";
        if (Status wire = CheckWireText(field, value); !wire) {
            return wire;
        }
    }
    return {};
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
