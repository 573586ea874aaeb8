// The reader setup sequence as data: the ordered commands built from the panel, the wait each one
// allows, and how the reader's reply confirms it.
#pragma once

#include "base/result.h"
#include "panel/panel_state.h"
#include "reader/reply_waits.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The sequence has this many step numbers; skipped steps send nothing.
inline constexpr int kSetupStepCount = 32;
// Step numbers with a rule or a wait of their own.
inline constexpr int kSetupStepTon = 6;
inline constexpr int kSetupStepBluetooth = 26;
inline constexpr int kSetupStepBluetoothMode = 27;
inline constexpr int kSetupStepTime = 28;
inline constexpr int kSetupStepDate = 29;
inline constexpr int kSetupStepSave = 31;

// How a reply confirms a step.
enum class EchoRule {
    Value,       // the value sent, without the first echoOffset characters of the command
    Time,        // hh:mm:ss for the hhmmss sent (00:00:00 always passes: a reader without a clock)
    Date,        // dd.mm.yyyy for the ddmmyy sent (01.01.2000 always passes)
    NoErrorMark, // nothing is echoed; no line of the whole run may carry the error mark
};

struct SetupStep {
    int number = 0;      // 0..31
    std::string command; // ends in CR
    int timeoutMs = 0;
    EchoRule rule = EchoRule::Value;
    size_t echoOffset = 0; // leading command characters the reader does not repeat
};

// The steps that are sent for this panel state, in order; now is the local time for the time and date
// steps (SetupReader rebuilds those two from the clock at the moment it sends them); each step waits
// for its reply as long as waits says for it.
std::vector<SetupStep> BuildSetupSteps(const PanelState& panel, const std::tm& now,
                                       const ReplyWaits& waits = {});
// Refuses a panel whose setup would send a value outside printable ASCII (base/wire_text.h), naming
// the settings file's key of the value ("post_characters: character 5 is U+010D ..."); nothing of the
// setup may be sent then. Code EINVAL.
Status CheckSetupValues(const PanelState& panel);
std::string SetupTimeCommand(const std::tm& now); // "TIME hhmmss\r"
std::string SetupDateCommand(const std::tm& now); // "DATE ddmmyy\r"

// True when reply (the reply text with its line end) confirms step; receiveText is everything received
// since setup started. A step that must see no error mark sees none in either.
bool SetupReplyConfirms(const SetupStep& step, std::string_view reply, std::string_view receiveText);

} // namespace ostrel
