/*
 * Applies the fault options to single events. NextReply counts every reply, and frame replies
 * apart, and decides from those counts whether a reply is dropped or corrupted. The other methods
 * here only read the options.
 */
#include "fault_plan.h"

namespace ostrel::sim {

std::optional<std::string> FaultPlan::ScriptedAnswer(const std::string& line) const {
    if (auto it = options_.answers.find(line); it != options_.answers.end()) {
        return it->second;
    }
    return std::nullopt;
}

ReplyFate FaultPlan::NextReply(bool frame) {
    ReplyFate fate;
    ++replies_;
    if (frame) {
        ++frameReplies_;
        fate.corrupt = options_.corruptFrameNth != 0 && frameReplies_ == options_.corruptFrameNth;
    }
    // Both drop rules count all replies: dropEveryNth 3 drops replies 3, 6 and 9, and 0 turns a
    // rule off.
    fate.drop = (options_.dropReplyNth != 0 && replies_ == options_.dropReplyNth) ||
                (options_.dropEveryNth != 0 && replies_ % options_.dropEveryNth == 0);
    return fate;
}

bool FaultPlan::NacksWrite(unsigned nth) const {
    return options_.nackEveryWrite || (options_.nackWriteNth != 0 && nth == options_.nackWriteNth);
}

std::optional<std::chrono::milliseconds> FaultPlan::UnplugAfter() const {
    if (options_.unplugAfterMs < 0) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(options_.unplugAfterMs);
}

bool CorruptChecksum(std::vector<uint8_t>& frame) {
    // The checksum stands just before the closing ETX.
    constexpr size_t kChecksumFromEnd = 2;
    // Below two bytes there is no checksum slot, so the frame stays unchanged.
    if (frame.size() < kChecksumFromEnd) {
        return false;
    }
    frame[frame.size() - kChecksumFromEnd] ^= 0xFF;
    return true;
}

std::optional<std::string> FaultPlan::AnswerToAll(const std::string& line) const {
    // An echo takes precedence over an answerAll line.
    if (options_.echo) {
        return line;
    }
    if (!options_.answerAll.empty()) {
        return options_.answerAll;
    }
    return std::nullopt;
}

} // namespace ostrel::sim
