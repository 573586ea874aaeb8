/*
 * Builds the shared firmware image. ReadFirmwareImage reads the file once, and MakeFirmwareImage
 * parses that same text for each row of kProcessors, keeping the bytes beside the parses.
 */
#include "update/firmware_image.h"

#include "platform/file_io.h"

#include <cerrno>

namespace ostrel {

SharedFirmwareImage MakeFirmwareImage(std::string path, std::string text, bool bootloaderMode) {
    auto image = std::make_shared<FirmwareImage>();
    image->path = std::move(path);
    image->bootloaderMode = bootloaderMode;
    for (const ProcessorInfo& info : kProcessors) {
        // Each parse reads text, so text is moved into bytes only after this loop.
        image->parses[ProcessorIndex(info.processor)] = ParseHexImage(text, bootloaderMode, info.processor);
    }
    image->bytes = std::move(text);
    return image;
}

Result<SharedFirmwareImage> ReadFirmwareImage(const std::string& path, bool bootloaderMode) {
    // An empty path fails with ENOENT and never reaches the file system.
    auto read = path.empty() ? Result<std::string>(Error(ENOENT, "no file selected"))
                             : ReadWholeFile(path, kMaxHexFileBytes);
    if (!read) {
        return InStep(read.error(), kStepReadImage, {}, path);
    }
    return MakeFirmwareImage(path, std::move(*read), bootloaderMode);
}

} // namespace ostrel
