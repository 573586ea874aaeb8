// The recipe made ready before any reader is touched: every image read and parsed for the processors it
// may be written to, every settings file loaded into the panel the setup sends, every tag's data checked
// and every export folder made. A recipe that passes here can only fail on a reader.
#pragma once

#include "base/result.h"
#include "panel/panel_state.h"
#include "serial/port_address.h"
#include "station/recipe.h"
#include "station/tag_counter.h"
#include "update/firmware_image.h"
#include "update/hex_image.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One flash step's image, read and parsed once when the recipe is checked: the update writes this
// value and the record names its CRC, whatever happens to the file afterwards.
struct PreparedImage {
    std::string path;
    SharedFirmwareImage image;
    std::string sha256;              // of the file's bytes as read
    std::optional<uint32_t> crcF401; // set for each processor the step may write and the image serves
    std::optional<uint32_t> crcL452;
    // The CRC for target, if the image serves it.
    std::optional<uint32_t> CrcFor(TargetProcessor target) const {
        return target == TargetProcessor::Stm32L452 ? crcL452 : crcF401;
    }
};

// The count the first tag of a station run gets.
inline constexpr uint64_t kFirstTagCount = 1;

// A step with everything it needs loaded.
struct PreparedStep {
    RecipeStep step;
    PreparedImage image;      // flash
    PanelState panel;         // setup: the loaded settings; program-tag: data and type set
    std::string settingsPath; // setup: the settings file (absolute) and the SHA-256 of its bytes
    std::string settingsSha256;
    std::string folder; // export-db: the folder, made and writable
    // program-tag with a {counter} field: the next count, shared by every reader of the station run
    std::shared_ptr<TagCounter> tagCounter;
};

struct PreparedRecipe {
    std::string path; // the recipe file, as named and as an absolute path
    std::string fullPath;
    std::string sha256; // of the recipe's bytes
    uint32_t applicationBaud = 0;
    std::string operatorName; // [station] operator and lot
    std::string lot;
    unsigned maxFailures = 0; // failed runs in a row that lock a position; 0: never locked
    std::vector<PreparedStep> steps;
    // The last flash step's image (the one whose CRC "image-crc = flash" asks for), if any.
    const PreparedImage* FlashedImage() const;
};

// Reads the recipe at path (a regular file of at most kMaxRecipeBytes), parses it and prepares every
// step; relative paths in it are taken from the recipe's folder. Fails with a text naming the recipe and
// the line ("line3.recipe:7: image reader.hex: checksum error at line 12"): a file that cannot be read,
// a parse error (ParseRecipe), an image that cannot be read or is refused for every processor the step
// may write (or for its named target), a settings file that is missing, unreadable or has no
// [settings] section, tag data longer than the tag holds or a tag data template that is not usable
// (TagTemplateProblem), or an export folder that cannot be made or
// written.
Result<PreparedRecipe> PrepareRecipe(const std::string& path);

// Whether the recipe can run on port, asked before any reader is touched: a port that cannot change its
// rate (socket://) fails for a flash step whose download rate is not lineBaud, with the update's own
// refusal (FixedRateRefusal) and the step's line ("line3.recipe:7: ...").
Status CheckRecipePort(const PreparedRecipe& recipe, const PortAddress& port, uint32_t lineBaud);

} // namespace ostrel
