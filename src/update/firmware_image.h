// A firmware file read once and parsed for each processor it may be written to. Every front end makes
// this value before the reader is touched (the update dialog when "Update Reader" is pressed, `ostrel
// flash`, the station's recipe check) and hands it to the update session, whose worker writes exactly
// these blocks: the file is never opened again, so what was checked, what is written and the CRC that
// is reported cannot differ even when the file is replaced meanwhile.
#pragma once

#include "base/result.h"
#include "update/hex_image.h"

#include <array>
#include <memory>
#include <string>

namespace ostrel {

struct FirmwareImage {
    std::string path;            // the file as it was named, for messages and records
    std::string bytes;           // the file's bytes as read
    bool bootloaderMode = false; // parsed as a bootloader image (the first 16 KB) or an application
    std::array<HexImage, kProcessorCount> parses; // the parse for each processor, as kProcessors orders them

    // The parse for target.
    const HexImage& For(TargetProcessor target) const { return parses[ProcessorIndex(target)]; }
    // Whether the image can be written to target.
    bool UsableFor(TargetProcessor target) const { return For(target).result == HexParseResult::Complete; }
};

using SharedFirmwareImage = std::shared_ptr<const FirmwareImage>;

// The step name of a firmware file that cannot be read.
inline constexpr const char* kStepReadImage = "read image";

// Reads the file at path once (a regular file within kMaxHexFileBytes, opened without blocking on a
// FIFO) and parses it for both processors. Fails only when the file cannot be read (step kStepReadImage,
// subject path, the system's reason); an image that parses for neither processor is still a value,
// whose parses say why.
Result<SharedFirmwareImage> ReadFirmwareImage(const std::string& path, bool bootloaderMode);

// The image made from text already in memory (tests, benchmarks, a file read by other means).
SharedFirmwareImage MakeFirmwareImage(std::string path, std::string text, bool bootloaderMode);

} // namespace ostrel
