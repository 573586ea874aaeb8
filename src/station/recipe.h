// The station's recipe: the steps run on every reader, in order, with their arguments, written by the
// station engineer as an INI file like the product's other files. Each section is one step (a step may
// come more than once); an optional [station] section holds what applies to the whole run. Parsing is
// pure: text in, the recipe or the first mistake with its line number out.
//
//   [station]            baud = 19200                      the reader application's line rate
//                        operator = NAME, lot = TEXT       for the records
//                        max-failures = N                  a position failing N runs in a row is locked
//   [identify]                                             VER must answer
//   [flash]              image = FILE, target = from-ver or a processor name (target_processor.h),
//                        download-baud = one of the download rates (download_rates.h), bootloader = no,
//                        image_sha256 = 64 hex digits (the approved image), skip-current = no
//   [setup]              settings = FILE
//   [program-tag]        data = TEXT, type = 4305 | 4115 | hitag-s, verify = no (yes: read it back)
//   [check-version]      contains = TEXT and/or image-crc = flash | 8 hex digits
//   [export-db]          folder = DIR
#pragma once

#include "base/result.h"
#include "update/download_rates.h"
#include "update/target_processor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

enum class StepKind { Identify, Flash, Setup, ProgramTag, CheckVersion, ExportDb };

// The longest value a recipe line may carry: a path or a version text, never a blob.
inline constexpr size_t kMaxRecipeValue = 1024;
// The most failures in a row a recipe may allow a position before it is locked.
inline constexpr unsigned kMaxFailuresLimit = 999;
// A recipe is a page of text; anything larger is the wrong file.
inline constexpr size_t kMaxRecipeBytes = 64 * 1024;

struct RecipeStep {
    StepKind kind = StepKind::Identify;
    int line = 0; // the section header's line (1-based)

    // flash
    std::string image; // as written: relative paths are taken from the recipe's folder
    int imageLine = 0;
    std::optional<TargetProcessor> target; // nothing: the processor the reader's VER reply names
    bool bootloader = false;
    uint32_t downloadBaud = kDefaultDownloadBaud; // one of kDownloadRates (the application's rate is free)
    std::string imageSha256;  // the approved image's SHA-256 (64 hex digits, lower case); empty: any
    bool skipCurrent = false; // a reader whose VER already names the image's CRC is not flashed

    // setup
    std::string settings;
    int settingsLine = 0;

    // program-tag
    std::string data;
    std::string tagType; // "4305", "4115" or "hitag-s"
    bool verify = false; // the words written are read back and compared, and the tag's UID recorded

    // check-version
    std::string versionText;          // VER's reply must contain it (empty: not checked)
    bool crcOfFlashedImage = false;   // VER must name the CRC of the image an earlier flash step wrote
    std::optional<uint32_t> imageCrc; // VER must name this CRC

    // export-db
    std::string folder;
    int folderLine = 0;
};

struct Recipe {
    uint32_t applicationBaud = 0; // [station] baud; 0: not given
    std::string operatorName;     // [station] operator and lot, for the records (options override)
    std::string lot;
    unsigned maxFailures = 0; // [station] max-failures: failed runs in a row that lock a position; 0: never
    std::vector<RecipeStep> steps;
};

// The section name of a step kind, as the recipe writes it.
const char* StepName(StepKind kind);

// Parses a recipe. Comments start with ';' or '#'; names of sections and keys compare without case;
// values are trimmed. Fails (code 0) with "line N: " and what is wrong: text outside a section, an
// unknown section or key, a key given twice in one step, a missing or invalid value, a check-version
// step with nothing to check or asking for the flashed image's CRC before any flash step, a second
// [station] section, or a recipe without steps.
Result<Recipe> ParseRecipe(std::string_view text);

} // namespace ostrel
