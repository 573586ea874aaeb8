#include "station/run_steps.h"

#include "base/hex_text.h"
#include "base/messages.h"
#include "base/text.h"
#include "platform/ticks.h"
#include "reader/command_exchange.h"
#include "reader/database_export.h"
#include "reader/listing_console.h"
#include "reader/reader_operations.h"
#include "reader/reply_forms.h"
#include "reader/tag_data.h"
#include "serial/serial_link.h"
#include "station/export_file.h"
#include "station/station_host.h"
#include "station/station_texts.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace ostrel {
namespace {

StepEnd Failed(std::string reason, std::string failedReply = {}) {
    StepEnd end;
    end.passed = false;
    end.reason = std::move(reason);
    end.failedReply = std::move(failedReply);
    return end;
}

TagKind KindOf(TagType type) {
    switch (type) {
    case TagType::Em4115:
        return TagKind::Em4115;
    case TagType::HitagS:
        return TagKind::HitagS;
    case TagType::Em4305:
        break;
    }
    return TagKind::Em4305;
}

// One word of the transponder in the field, read with the reader's own command: its eight hex digits,
// or how the read failed (no reply, or the reader's refusal, kept as the failing reply).
Result<std::string> ReadTagWord(CommandExchange& exchange, int word, StepEnd& failure) {
    const std::string command = TagReadCommand(word);
    CommandExchange::Request request;
    request.command = command;
    request.timeoutMs = ReplyWaits{}.tagMs;
    request.timeoutMessage = exchange.FailedToSendMessage();
    request.refresh = false;
    request.accepts = IsWordReply; // a tag read meanwhile is no word
    const auto reply = exchange.Run(request);
    if (!reply) {
        failure = Failed(ReasonOf(reply.error()));
        return reply.error();
    }
    const std::string line(Trim(*reply));
    if (!IsWordValue(line)) {
        failure = Failed(kMsgStationTagUnreadable + std::to_string(word), line);
        return Error{0, failure.reason};
    }
    return line;
}

// The operations' commands go to the traffic as they are sent (their replies come through the sink).
void WatchSends(ReaderOperations& ops, RunTraffic* traffic) {
    if (traffic != nullptr) {
        ops.SetSendCallback([traffic](const std::string& command) { traffic->Sent(command); });
    }
}

// An operation's failure, with the reader's own line (never the message made of it) as the failing reply.
StepEnd OperationFailed(const OperationResult& outcome, const ReaderOperations& ops) {
    return Failed(ReasonOf(outcome.error()), ops.FailedReply());
}

} // namespace

bool BootloaderMayGoOn(const PreparedRecipe& recipe, size_t current, StepKind kind) {
    if (kind == StepKind::Flash) {
        return true;
    }
    if (kind != StepKind::Identify) {
        return false;
    }
    for (size_t i = current + 1; i < recipe.steps.size(); ++i) {
        if (recipe.steps[i].step.kind == StepKind::Flash) {
            return true;
        }
    }
    return false;
}

uint32_t BootloaderProbeRate(const PreparedRecipe& recipe) {
    for (const auto& step : recipe.steps) {
        if (step.step.kind == StepKind::Flash) {
            return step.step.downloadBaud;
        }
    }
    return kDefaultDownloadBaud;
}

std::string ReasonOf(const Error& error) {
    return WithCause(OneLine(Headline(error)), Cause(error), ": ");
}

std::string VersionExpected(const RecipeStep& step, const std::string& reply,
                            std::optional<uint32_t> flashedCrc) {
    std::string expected;
    if (!step.versionText.empty() && reply.find(step.versionText) == std::string::npos) {
        expected = step.versionText;
    }
    const std::optional<uint32_t> crc = step.crcOfFlashedImage ? flashedCrc : step.imageCrc;
    if (crc && !VersionShowsCrc(reply, *crc)) {
        expected += (expected.empty() ? "" : " and ") + std::string("IMAGE ") + HexNumber(*crc, 8);
    }
    return expected;
}

StepEnd VerifyTag(const StepTools& tools, const PanelState& panel) {
    const TagKind kind = KindOf(panel.tagType.value);
    const TagKindInfo& row = TagKindRow(kind);
    CommandExchange exchange(tools.link, tools.host, tools.console);
    StopRequest& stop = tools.stop;
    exchange.SetStopRequest([&stop] { return stop.Requested(); });
    if (tools.traffic != nullptr) {
        RunTraffic* traffic = tools.traffic;
        exchange.SetSendCallback([traffic](const std::string& command) { traffic->Sent(command); });
    }
    StepEnd failure;
    const auto blocks = TagBlocks(panel.data.text);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const int word = row.firstWord + static_cast<int>(i);
        const auto read = ReadTagWord(exchange, word, failure);
        if (!read) {
            return failure;
        }
        if (Upper(*read) != blocks[i]) {
            return Failed(kMsgStationTagMismatch + std::to_string(word) + " holds " + *read + ", " +
                              blocks[i] + " was written",
                          *read);
        }
    }
    const auto uid = ReadTagWord(exchange, row.uidWord, failure);
    if (!uid) {
        return failure;
    }
    StepEnd end;
    end.note = std::string(kMsgStationTagVerified) + Upper(*uid);
    return end;
}

ExportEnd ExportDatabase(const StepTools& tools, const PreparedStep& step, const ReaderPort& reader,
                         const std::string& time) {
    ExportEnd end;
    const auto fail = [&end](StepEnd failure) {
        static_cast<StepEnd&>(end) = std::move(failure);
        return end;
    };
    PanelState panel;
    ReaderOperations ops(tools.link, tools.host, panel, tools.console);
    WatchSends(ops, tools.traffic);
    const uint64_t deadline = GetTickCount64() + kListingDeadlineMs;
    tools.console.SetQuietForm(IsListingReply); // tag reads meanwhile do not hold the listing's end off
    if (const OperationResult listing = ops.ReadDatabase(); !listing) {
        return fail(OperationFailed(listing, ops));
    }
    switch (tools.console.WaitUntilQuiet(kListingQuietMs, deadline, tools.stop.Token())) {
    case QuietWait::kQuiet:
        break;
    case QuietWait::kStopped:
        return fail(Failed(kMsgStationCancelled));
    case QuietWait::kDeadline:
        return fail(Failed(kMsgStationStillSending));
    case QuietWait::kLost:
        return fail(Failed(tools.console.LossReason())); // the listing was cut short: nothing is exported
    }
    // Its own file: another reader with the same serial number keeps its export.
    const auto file = ReserveExportFile(step.folder, ExportFileName(reader.serial, reader.port, time));
    if (!file) {
        return fail(Failed(file.error().text));
    }
    tools.host.SetFileAnswer(*file);
    const size_t records =
        std::min(SplitRecordLines(DatabaseRecords(tools.console.ReceiveText())).size(), kMaxDatabaseRows);
    if (const OperationResult saved = ops.SaveDatabase(); !saved) {
        // The name was reserved for this export alone: a file the save could not fill (a full disk)
        // is not left behind looking like an export of an empty database.
        std::error_code ignored;
        std::filesystem::remove(*file, ignored);
        return fail(OperationFailed(saved, ops));
    }
    end.file = *file;
    end.records = records;
    return end;
}

} // namespace ostrel
