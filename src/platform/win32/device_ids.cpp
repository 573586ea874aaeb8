/*
 * Reads USB vendor and product ids and serial numbers out of Windows device id texts by plain
 * string scanning: a case-blind prefix test, a search for a tag followed by exactly four hex
 * digits, and a cut between backslashes. The functions keep no state, so their results depend on
 * the id text alone.
 */
#include "platform/win32/device_ids.h"

#include <algorithm>
#include <cctype>

namespace ostrel {

namespace {

constexpr size_t kIdDigits = 4;
constexpr std::string_view kUsbBus = "USB\\";
constexpr std::string_view kFtdiBus = "FTDIBUS\\";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// The four hex digits after tag ("VID_") in id, lower-case; empty when missing or not exactly four.
std::string IdAfter(std::string_view id, std::string_view tag) {
    // Only the first place the tag appears counts: if its digits are wrong, the result is empty
    // and later matches are not tried. For example, "USB\VID_0403&PID_6001" with "VID_" matches at
    // 4, the digits run "0403" and stop at "&", giving "0403"; "VID_04031" runs five digits and
    // gives empty.
    for (size_t at = 0; at + tag.size() <= id.size(); ++at) {
        if (!StartsWithNoCase(id.substr(at), tag)) {
            continue;
        }
        std::string_view digits = id.substr(at + tag.size());
        const size_t end =
            std::find_if(digits.begin(), digits.end(),
                         [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)); }) -
            digits.begin();
        if (end != kIdDigits) {
            return {};
        }
        std::string lower(digits.substr(0, kIdDigits));
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        return lower;
    }
    return {};
}

// The part of id between the first and the second backslash (or to its end).
std::string_view DevicePart(std::string_view id) {
    const size_t first = id.find('\\');
    if (first == std::string_view::npos) {
        return {};
    }
    std::string_view rest = id.substr(first + 1);
    return rest.substr(0, rest.find('\\'));
}

} // namespace

std::string VidPidFromHardwareId(std::string_view hardwareId) {
    const std::string vid = IdAfter(hardwareId, "VID_");
    const std::string pid = IdAfter(hardwareId, "PID_");
    if (vid.empty() || pid.empty()) {
        return {};
    }
    return vid + ":" + pid;
}

std::string SerialFromInstanceId(std::string_view instanceId) {
    if (StartsWithNoCase(instanceId, kFtdiBus)) {
        std::string_view fields = DevicePart(instanceId);
        // The serial number sits after two "+" fields. With
        // "FTDIBUS\VID_0403+PID_6001+A700ABCDA\0000", the device part is
        // "VID_0403+PID_6001+A700ABCDA", which leaves "A700ABCDA", and dropping the last letter
        // gives "A700ABCD".
        for (int skip = 0; skip < 2; ++skip) {
            const size_t plus = fields.find('+');
            if (plus == std::string_view::npos) {
                return {};
            }
            fields.remove_prefix(plus + 1);
        }
        const std::string_view serial = fields.substr(0, fields.find('+'));
        // A field of one character or less leaves no serial number once its last letter is
        // dropped, so the result is empty.
        return serial.size() > 1 ? std::string(serial.substr(0, serial.size() - 1)) : std::string();
    }
    if (!StartsWithNoCase(instanceId, kUsbBus)) {
        return {};
    }
    const size_t last = instanceId.rfind('\\');
    // The id starts with "USB\", so it holds at least one backslash; when the last one is also the
    // first, the id has no part after the ids.
    if (last == instanceId.find('\\')) {
        return {}; // no part after the device's ids
    }
    const std::string_view serial = instanceId.substr(last + 1);
    if (serial.empty() || serial.find('&') != std::string_view::npos) {
        return {};
    }
    return std::string(serial);
}

bool IsUsbHardwareId(std::string_view hardwareId) {
    return StartsWithNoCase(hardwareId, kUsbBus) || StartsWithNoCase(hardwareId, kFtdiBus);
}

} // namespace ostrel
