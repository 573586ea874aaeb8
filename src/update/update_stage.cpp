/*
 * Turns an UpdateStage into its one log line, always prefixed "bootloader: ", reading only the
 * fields its kind fills. The two pass kinds share the "pass N of M (name)" phrase and a block
 * count.
 */
#include "update/update_stage.h"

#include "base/hex_text.h"

namespace ostrel {

namespace {

std::string PassText(const UpdateStage& stage) {
    return "pass " + std::to_string(stage.pass) + " of " + std::to_string(stage.passes) + " (" + stage.name +
           ")";
}

std::string BlocksText(size_t blocks) {
    // The count picks singular or plural: 1 gives "1 block", while 0 or 1024 give "0 blocks" or
    // "1024 blocks".
    return std::to_string(blocks) + (blocks == 1 ? " block" : " blocks");
}

} // namespace

std::string UpdateStageText(const UpdateStage& stage) {
    const std::string prefix = "bootloader: ";
    switch (stage.kind) {
    case UpdateStageKind::Connected:
        return prefix + "connect acknowledged";
    case UpdateStageKind::EraseStarted:
        return prefix + "erase started, " + std::to_string(stage.units) + " units from unit " +
               std::to_string(stage.firstUnit);
    case UpdateStageKind::Erased:
        return prefix + "erase acknowledged";
    case UpdateStageKind::PassStarted:
        return prefix + PassText(stage) + " started, " + BlocksText(stage.blocks);
    case UpdateStageKind::PassEnded:
        return prefix + PassText(stage) + " ended, " + BlocksText(stage.blocks) + " acknowledged";
    case UpdateStageKind::VerifyStarted:
        return prefix + "verify started, 0x" + HexNumber(stage.fromAddress, 8) + " to 0x" +
               HexNumber(stage.toAddress, 8);
    case UpdateStageKind::Verified:
        return prefix + "verify acknowledged";
    case UpdateStageKind::StartSent:
        return prefix + "start sent";
    }
    // A kind outside the enumerators, such as one cast from an int, falls through the switch to
    // this text.
    return prefix + "unknown stage";
}

} // namespace ostrel
