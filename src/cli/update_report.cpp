// The update commands' reports: the exit status for an outcome, the names and the JSON objects of
// `flash --json` and `hex-info --json`, and the address helpers hex-info shares with them.
#include "cli/update_report.h"

#include "base/hex_text.h"
#include "base/json_text.h"
#include "cli/cli_context.h"
#include "cli/failure_report.h"
#include "update/update_texts.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <string>

namespace ostrel::cli {
namespace {

// Turns an empty text into nullopt, so the JSON shows null instead of "".
std::optional<std::string> NonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional(text);
}

} // namespace

// HexNumber is asked for 8 digits, so every address and CRC has the same width after "0x".
std::string Hex32(uint32_t value) {
    return "0x" + HexNumber(value, 8);
}

// The first and last flash address a complete image writes.
std::pair<uint32_t, uint32_t> AddressRange(const HexImage& image) {
    // The minimum starts at UINT32_MAX so that any block lowers it; with no blocks the pair is
    // (UINT32_MAX, 0). A block of length 0 counts for first but not for last.
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    for (const auto& block : image.blocks) {
        first = std::min(first, block.address);
        if (block.length > 0) {
            // Example: blocks at 0x4000 with 0x100 bytes and at 0x4100 with 0x10 bytes give first
            // 0x4000 and last 0x4100 + 0x10 - 1 = 0x410F.
            last = std::max(last, block.address + block.length - 1u);
        }
    }
    return {first, last};
}

// Each enumerator is listed and there is no default, so a compiler's switch warning flags an
// outcome added later. The return after the switch covers a value outside the enumerators.
int ExitCodeFor(UpdateOutcome outcome) {
    switch (outcome) {
    case UpdateOutcome::Complete:
        return kExitOk;
    case UpdateOutcome::Failed:
    case UpdateOutcome::Cancelled:
    case UpdateOutcome::CannotOpenFile:
    case UpdateOutcome::ImageRejected:
    case UpdateOutcome::NoPortAccess:
    case UpdateOutcome::ConnectFailed:
    case UpdateOutcome::NoBootloaderCommunication:
    case UpdateOutcome::WrongTarget:
    case UpdateOutcome::WrongTargetFromVersion:
    case UpdateOutcome::NotStarted:
    case UpdateOutcome::UnexpectedReply:
    case UpdateOutcome::LineNotRestored:
        return kExitFailed;
    }
    return kExitFailed;
}

int FlashExitCode(const FlashReport& report) {
    // The same failure the JSON's "error" shows: exit 0 exactly when there is none.
    const bool failed = report.failure || UpdateFailure(report.end, report.status);
    return failed || ExitCodeFor(report.end.outcome) != kExitOk ? kExitFailed : kExitOk;
}

// These are the "outcome" strings of flash --json. A value outside the enumerators gives "".
const char* OutcomeName(UpdateOutcome outcome) {
    switch (outcome) {
    case UpdateOutcome::Complete:
        return "complete";
    case UpdateOutcome::Failed:
        return "failed";
    case UpdateOutcome::Cancelled:
        return "cancelled";
    case UpdateOutcome::CannotOpenFile:
        return "cannot-open-file";
    case UpdateOutcome::ImageRejected:
        return "image-rejected";
    case UpdateOutcome::NoPortAccess:
        return "no-port-access";
    case UpdateOutcome::ConnectFailed:
        return "connect-failed";
    case UpdateOutcome::NoBootloaderCommunication:
        return "no-bootloader-communication";
    case UpdateOutcome::WrongTarget:
        return "wrong-target";
    case UpdateOutcome::WrongTargetFromVersion:
        return "wrong-target-from-version";
    case UpdateOutcome::NotStarted:
        return "not-started";
    case UpdateOutcome::UnexpectedReply:
        return "unexpected-reply";
    case UpdateOutcome::LineNotRestored:
        return "line-not-restored";
    }
    return "";
}

// InBootloader is named "bootloader", not "in-bootloader". These are the "reader_left" values of
// the JSON.
const char* ReaderLeftName(ReaderLeft reader) {
    switch (reader) {
    case ReaderLeft::AsItWas:
        return "as-it-was";
    case ReaderLeft::InBootloader:
        return "bootloader";
    case ReaderLeft::NewFirmware:
        return "new-firmware";
    }
    return "";
}

// These are the JSON names of parse results. "cannot-open-file" is not among them; FlashJson and
// HexInfoJson write it themselves when the file could not be read.
const char* ParseResultName(HexParseResult result) {
    switch (result) {
    case HexParseResult::Complete:
        return "complete";
    case HexParseResult::FormatError:
        return "format-error";
    case HexParseResult::OutOfRange:
        return "out-of-range";
    case HexParseResult::Incomplete:
        return "incomplete";
    case HexParseResult::OutOfMemory:
        return "out-of-memory";
    case HexParseResult::TooManyBlocks:
        return "too-many-blocks";
    case HexParseResult::NoStartRecord:
        return "no-start-record";
    case HexParseResult::Overlap:
        return "overlap";
    }
    return "";
}

// Example: blocks 1, erase 0, verify 2 give "1 block retried, 2 verifies retried". All zero give
// "", and PrintEnd then prints no retry line.
std::string RetriesText(const DownloadRetries& retries) {
    std::string text;
    const auto add = [&text](unsigned count, const char* one, const char* many) {
        if (count != 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? one : many) +
                    " retried";
        }
    };
    add(retries.blocks, "block", "blocks");
    add(retries.erase, "erase", "erases");
    add(retries.verify, "verify", "verifies");
    return text;
}

// Gives the JSON "reason". Most outcomes take UpdateEndMessage. Failed prefers the lost port's
// headline, then the last status shown, then a fixed text.
std::string FlashReason(const UpdateEnd& end, const std::string& status) {
    switch (end.outcome) {
    case UpdateOutcome::Complete:
        return UpdateEndMessage(end);
    case UpdateOutcome::Failed:
        if (end.portLost) {
            return Headline(*end.portLost);
        }
        return status.empty() ? "the update failed" : status;
    case UpdateOutcome::Cancelled:
        return "cancelled";
    case UpdateOutcome::NoPortAccess:
        if (end.refusal) {
            // One line: the headline and the reason after it.
            return Describe(*end.refusal, ": ");
        }
        return UpdateEndMessage(end);
    case UpdateOutcome::CannotOpenFile:
    case UpdateOutcome::ImageRejected:
    case UpdateOutcome::ConnectFailed:
    case UpdateOutcome::NoBootloaderCommunication:
    case UpdateOutcome::WrongTarget:
    case UpdateOutcome::WrongTargetFromVersion:
    case UpdateOutcome::NotStarted:
    case UpdateOutcome::UnexpectedReply:
    case UpdateOutcome::LineNotRestored:
        return UpdateEndMessage(end);
    }
    return UpdateEndMessage(end);
}

std::string FlashJson(const FlashReport& report) {
    const UpdateEnd& end = report.end;
    const ImageCheck& image = end.image;
    JsonObject imageJson;
    // An image that could not be opened still gets a result string, never null.
    imageJson.StringOrNull("result", image.opened()
                                         ? std::optional<std::string>(ParseResultName(image.result))
                                         : std::optional<std::string>("cannot-open-file"));
    // A line of 0 means no line is named, and it is written as null.
    imageJson.NumberOrNull("line", image.line != 0 ? std::optional<uint64_t>(image.line) : std::nullopt);
    const bool complete = image.opened() && image.result == HexParseResult::Complete;
    // The CRC and the block count only mean something for a completely parsed image; for any other
    // image they are null.
    imageJson.StringOrNull("crc", complete ? std::optional(Hex32(image.crc)) : std::nullopt);
    imageJson.NumberOrNull("blocks", complete ? std::optional<uint64_t>(image.blocks) : std::nullopt);

    JsonObject reader;
    reader.StringOrNull("version", NonEmpty(end.versionReply));
    // The processor comes from the VER reply. It is null when there was no reply or the reply
    // names no processor.
    const auto processor = ProcessorNamedBy(end.versionReply);
    reader.StringOrNull("processor",
                        processor ? std::optional<std::string>(ProcessorName(*processor)) : std::nullopt);
    reader.StringOrNull("bootloader_id", report.bootloaderId);
    reader.Bool("binary_writes", report.binaryWrites);
    reader.StringOrNull("version_after", end.versionAfter);

    JsonObject durations;
    durations.Number("total", report.totalMs);
    durations.NumberOrNull("handover", report.handoverMs);
    durations.NumberOrNull("download", report.downloadMs);
    durations.Number("round_trip", end.roundTripMs);

    JsonObject json;
    json.String("command", "flash")
        .String("outcome", OutcomeName(end.outcome))
        .Number("exit_code", static_cast<uint64_t>(FlashExitCode(report)))
        .StringOrNull("reason", NonEmpty(FlashReason(end, report.status)))
        .StringOrNull("status", NonEmpty(report.status))
        .Number("percent", static_cast<uint64_t>(std::clamp(report.percent, 0, 100)))
        .String("reader_left", ReaderLeftName(end.reader))
        .StringOrNull("recovery", NonEmpty(report.recovery))
        .String("file", report.file)
        .StringOrNull("port", NonEmpty(report.port))
        .String("target", ProcessorName(report.target))
        .Bool("bootloader", report.bootloaderMode)
        .Number("download_baud", report.downloadBaud)
        .Object("image", imageJson)
        .Object("reader", reader)
        .Object("durations_ms", durations)
        .Object("retries", JsonObject()
                               .Number("blocks", report.retries.blocks)
                               .Number("erase", report.retries.erase)
                               .Number("verify", report.retries.verify));
    // A kept failure takes precedence over one derived from the end, with the same precedence as
    // FlashExitCode. The "error" object and the exit code therefore rest on the same failure.
    const std::optional<Error> failure = report.failure ? report.failure : UpdateFailure(end, report.status);
    if (failure) {
        json.Object("error", ErrorJson(*failure));
    } else {
        json.Null("error");
    }
    return json.Text();
}

std::string HexInfoJson(const HexInfoReport& report) {
    const HexImage& image = report.image;
    // The same rule RunHexInfo uses for its exit status, so "usable" matches it.
    const bool usable = !report.openError && image.result == HexParseResult::Complete;
    JsonObject json;
    json.String("command", "hex-info")
        .String("file", report.file)
        .String("target", ProcessorName(report.target))
        .Bool("bootloader", report.bootloaderMode)
        .Bool("usable", usable);
    if (report.openError) {
        // The reason is the system's text for the read error. No line exists, so "line" is null.
        json.String("result", "cannot-open-file").String("reason", *report.openError).Null("line");
    } else {
        json.String("result", ParseResultName(image.result))
            .StringOrNull("reason",
                          usable ? std::nullopt : std::optional(ImageCheckText(image.result, image.line)))
            .NumberOrNull("line", image.line != 0 ? std::optional<uint64_t>(image.line) : std::nullopt);
    }
    // For a file that cannot be used, every address field is null and "error" gets an object. Its
    // step is "read image" with the system text, or "check image" with the text of the parse
    // result and line.
    if (!usable) {
        json.Null("blocks").Null("first").Null("last").Null("crc").Null("trailer");
        // A read error keeps only its text here, under code 0. A parse failure starts from a
        // default Error and gets its text below.
        Error refused = report.openError ? Error(0, *report.openError) : Error();
        if (!report.openError) {
            // A fresh ImageCheck gets only the result and the line, which are all this text is
            // built from.
            ImageCheck check;
            check.result = image.result;
            check.line = image.line;
            refused.text = ImageCheckText(check);
        }
        json.Object("error",
                    ErrorJson(InStep(std::move(refused), report.openError ? "read image" : "check image",
                                     report.openError ? "Cannot open " + report.file
                                                      : "The firmware file cannot be used",
                                     report.file)));
        return json.Text();
    }
    const auto [first, last] = AddressRange(image);
    // The trailer is the image's last block. Its address, length and bytes are shown as in
    // hex-info's text output.
    const ImageBlock& trailer = image.blocks.back();
    JsonObject trailerJson;
    trailerJson.String("address", Hex32(trailer.address))
        .Number("length", trailer.length)
        .String("data", HexBytes(trailer.data.data(), trailer.length));
    // Only a usable image reaches here, so every field is filled and "error" is explicitly null.
    json.Number("blocks", image.blocks.size())
        .String("first", Hex32(first))
        .String("last", Hex32(last))
        .String("crc", Hex32(image.crc))
        .Object("trailer", trailerJson)
        .Null("error");
    return json.Text();
}

} // namespace ostrel::cli
