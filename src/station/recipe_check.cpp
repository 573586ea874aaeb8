/*
 * Turns a recipe file into a PreparedRecipe before any reader is used. PrepareRecipe reads and
 * parses the text, then hands each step to PrepareStep with the recipe's folder. PrepareStep
 * resolves the step's paths and loads what its kind needs: a flash image with its SHA-256 and
 * per-processor CRCs, a settings file into the step's panel, checked tag data, or a made and
 * writable export folder. The first failing step stops the whole preparation, and its "N: why"
 * error gets the recipe path in front. CheckRecipePort is a separate call, made once the port is
 * known, and it looks only at flash steps.
 */
#include "station/recipe_check.h"

#include "base/sha256.h"
#include "base/utf8.h"
#include "base/wire_text.h"
#include "netport/network_port.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "reader/setup_steps.h"
#include "reader/tag_data.h"
#include "serial/port_address.h"
#include "settings/settings_file.h"
#include "station/tag_template.h"
#include "update/fixed_rate_check.h"

#include <filesystem>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A settings file is a page of INI text; the hash reads no more than this.
constexpr size_t kMaxSettingsHashBytes = 1024 * 1024;

// A path from the recipe, taken from the recipe's folder when it is relative.
std::string Resolve(const fs::path& base, const std::string& written) {
    // Absolute paths come back exactly as written, without normalizing. Relative ones are joined
    // to base and normalized. For example, base "lines" with "../img/a.hex" gives the current
    // directory's absolute "img/a.hex".
    const fs::path path(written);
    if (path.is_absolute()) {
        return written;
    }
    // Absolute, so that the results log names the file wherever it is read.
    std::error_code ec;
    const fs::path full = fs::absolute(base / path, ec);
    // If fs::absolute fails, the joined path is still normalized, but it may then stay relative.
    return (ec ? base / path : full).lexically_normal().string();
}

// Why image cannot go to target: the parser's result, for the processor, with the line.
std::string RefusalFor(const FirmwareImage& image, TargetProcessor target) {
    const HexImage& parsed = image.For(target);
    // The text reads as the parse result, then " for " and the processor name. " at line N" is
    // added only when the parser gave a nonzero line.
    std::string why = std::string(HexParseResultText(parsed.result)) + " for " + ProcessorName(target);
    if (parsed.line != 0) {
        why += " at line " + std::to_string(parsed.line);
    }
    return why;
}

Result<PreparedImage> PrepareImage(const RecipeStep& step, const std::string& path) {
    auto read = ReadFirmwareImage(path, step.bootloader);
    if (!read) {
        return Error{read.error().code, "image " + step.image + ": " + read.error().text};
    }
    PreparedImage image;
    image.path = path;
    image.image = *read;
    // The hash is taken from the same bytes that were parsed, and PrepareStep compares it with a
    // pinned image_sha256.
    image.sha256 = Sha256Hex((*read)->bytes);
    const FirmwareImage& firmware = **read;
    const bool f401 = firmware.UsableFor(TargetProcessor::Stm32F401);
    const bool l452 = firmware.UsableFor(TargetProcessor::Stm32L452);
    // A CRC is kept only for a processor that the image serves and the step may write. With no
    // target (nullopt differs from both), both CRCs may be set. With target Stm32L452, crcF401
    // stays empty even if the image serves the F401.
    if (f401 && step.target != TargetProcessor::Stm32L452) {
        image.crcF401 = firmware.For(TargetProcessor::Stm32F401).crc;
    }
    if (l452 && step.target != TargetProcessor::Stm32F401) {
        image.crcL452 = firmware.For(TargetProcessor::Stm32L452).crc;
    }
    // Any CRC set means at least one processor can be written, so the image is accepted.
    if (image.crcF401 || image.crcL452) {
        return image;
    }
    // Refused for every processor the step may write: say why for the one named, or for both.
    std::string why;
    // With no target, both refusals are given, joined by "; ". With target Stm32F401, only the
    // F401 refusal is given.
    if (step.target != TargetProcessor::Stm32L452) {
        why = RefusalFor(firmware, TargetProcessor::Stm32F401);
    }
    if (step.target != TargetProcessor::Stm32F401) {
        why += (why.empty() ? "" : "; ") + RefusalFor(firmware, TargetProcessor::Stm32L452);
    }
    return Error{0, "image " + step.image + ": " + why};
}

Status PrepareSettings(const RecipeStep& step, const std::string& path, PanelState& panel) {
    std::error_code ec;
    // An error from exists counts as missing, so both cases get ENOENT and the "no settings file"
    // text.
    if (!fs::exists(path, ec)) {
        return Error{ENOENT, "no settings file " + step.settings};
    }
    const auto text = ReadIniFile(path);
    if (!text) {
        return Error{text.error().code,
                     "cannot read the settings file " + step.settings + ": " + text.error().text};
    }
    // The section test runs before LoadSettings, so an INI file of another kind is refused with
    // this reason instead of being loaded.
    if (!HasSettingsSection(*text)) {
        return Error{0, step.settings + " is no settings file: it has no [settings] section"};
    }
    if (const Status loaded = LoadSettings(panel, path); !loaded) {
        return Error{loaded.error().code,
                     "cannot read the settings file " + step.settings + ": " + loaded.error().text};
    }
    return {};
}

Status PrepareFolder(const RecipeStep& step, const std::string& path) {
    std::error_code ec;
    // An existing folder is not an error here. The is_directory check afterwards refuses a path
    // that exists but is not a folder.
    fs::create_directories(path, ec);
    if (ec) {
        return Error{ec.value(), "export folder " + step.folder + ": " + ec.message()};
    }
    if (!fs::is_directory(path, ec)) {
        return Error{ENOTDIR, "export folder " + step.folder + " is no folder"};
    }
    if (Status writable = CheckWritableFolder(path); !writable) {
        return Error{writable.error().code, "export folder " + step.folder + " cannot be written"};
    }
    return {};
}

// Errors from here begin with only a line number and ": ". PrepareRecipe puts "PATH:" in front.
// Each kind reports the line of its own path key where it has one, and the section line otherwise.
Result<PreparedStep> PrepareStep(const RecipeStep& step, const fs::path& base) {
    PreparedStep prepared;
    prepared.step = step;
    switch (step.kind) {
    case StepKind::Identify:
    // These kinds load nothing; the prepared step carries only the parsed step.
    case StepKind::CheckVersion:
        return prepared;
    case StepKind::Flash: {
        auto image = PrepareImage(step, Resolve(base, step.image));
        if (!image) {
            return Error{image.error().code, std::to_string(step.imageLine) + ": " + image.error().text};
        }
        prepared.image = std::move(*image);
        // A pinned image: any other file is refused before a reader is touched.
        if (!step.imageSha256.empty() && prepared.image.sha256 != step.imageSha256) {
            return Error{0, std::to_string(step.imageLine) + ": image " + step.image + " has SHA-256 " +
                                prepared.image.sha256 + ", not the approved " + step.imageSha256};
        }
        return prepared;
    }
    case StepKind::Setup:
        prepared.settingsPath = Resolve(base, step.settings);
        if (const Status loaded = PrepareSettings(step, prepared.settingsPath, prepared.panel); !loaded) {
            return Error{loaded.error().code, std::to_string(step.settingsLine) + ": " + loaded.error().text};
        }
        if (const Status wire = CheckSetupValues(prepared.panel); !wire) {
            return Error{wire.error().code,
                         std::to_string(step.settingsLine) + ": " + step.settings + ": " + wire.error().text};
        }
        // If this read fails, for example because the file is over the limit, settingsSha256 stays
        // empty and the step still succeeds.
        if (const auto bytes = ReadWholeFile(prepared.settingsPath, kMaxSettingsHashBytes)) {
            prepared.settingsSha256 = Sha256Hex(*bytes);
        }
        return prepared;
    case StepKind::ProgramTag:
        // Checked as written: a template's fields fill in printable ASCII only.
        if (const Status wire = CheckWireText("[program-tag] data", step.data); !wire) {
            return Error{wire.error().code, std::to_string(step.line) + ": " + wire.error().text};
        }
        if (IsTagTemplate(step.data)) {
            // Filled in per reader; its length is checked then.
            if (const std::string why = TagTemplateProblem(step.data); !why.empty()) {
                return Error{0, std::to_string(step.line) + ": [program-tag] data " + step.data + ": " + why};
            }
            // The shortest the data can come out (no serial number, the first count): a template longer
            // than the tag even then would fail on every reader, after everything before it was done.
            const std::string shortest = ExpandTagTemplate(step.data, std::string(), kFirstTagCount);
            if (CharacterCount(shortest) > kTagDataBytes) {
                return Error{0, std::to_string(step.line) + ": [program-tag] data " + step.data +
                                    " always comes out longer than the " + std::to_string(kTagDataBytes) +
                                    " characters a tag holds (at least " +
                                    std::to_string(CharacterCount(shortest)) + ")"};
            }
            if (UsesCounter(step.data)) {
                // One counter is made per prepared step and starts at kFirstTagCount. A template
                // without a counter field leaves tagCounter null.
                prepared.tagCounter = std::make_shared<RunTagCounter>(kFirstTagCount);
            }
        } else if (CharacterCount(step.data) > kTagDataBytes) {
            return Error{0, std::to_string(step.line) + ": [program-tag] data holds more than " +
                                std::to_string(kTagDataBytes) + " characters"};
        }
        prepared.panel.data.text = step.data;
        // An unrecognized tagType name falls back to Em4305.
        prepared.panel.tagType.Select(TagTypeNamed(step.tagType).value_or(TagType::Em4305));
        return prepared;
    case StepKind::ExportDb:
        prepared.folder = Resolve(base, step.folder);
        if (const Status made = PrepareFolder(step, prepared.folder); !made) {
            return Error{made.error().code, std::to_string(step.folderLine) + ": " + made.error().text};
        }
        return prepared;
    }
    // Reached only for a kind value outside the enum; the step is returned with nothing loaded.
    return prepared;
}

} // namespace

// Every step is scanned and image is overwritten at each flash step, so the last flash step wins.
// With no flash step it returns nullptr. The pointer points into steps, so it stays valid only
// while steps is not changed.
const PreparedImage* PreparedRecipe::FlashedImage() const {
    const PreparedImage* image = nullptr;
    for (const auto& prepared : steps) {
        if (prepared.step.kind == StepKind::Flash) {
            image = &prepared.image;
        }
    }
    return image;
}

Result<PreparedRecipe> PrepareRecipe(const std::string& path) {
    auto text = ReadWholeFile(path, kMaxRecipeBytes);
    if (!text) {
        return Error{text.error().code, path + ": " + text.error().text};
    }
    auto recipe = ParseRecipe(*text);
    if (!recipe) {
        // "line N: what" becomes "PATH:N: what", as compilers name a line.
        std::string why = recipe.error().text;
        if (why.rfind("line ", 0) == 0) {
            why = why.substr(5);
        } else {
            why = " " + why;
        }
        return Error{0, path + ":" + why};
    }
    // For a bare name like "line3.recipe" the parent path is empty, so the steps' relative paths
    // resolve from the current directory.
    const fs::path base = fs::path(path).parent_path();
    PreparedRecipe prepared;
    prepared.path = path;
    // An empty base makes Resolve give the recipe path itself as an absolute, normalized path.
    prepared.fullPath = Resolve(fs::path(), path);
    // The hash covers the exact text that was parsed.
    prepared.sha256 = Sha256Hex(*text);
    prepared.applicationBaud = recipe->applicationBaud;
    prepared.operatorName = recipe->operatorName;
    prepared.lot = recipe->lot;
    prepared.maxFailures = recipe->maxFailures;
    for (const auto& step : recipe->steps) {
        auto ready = PrepareStep(step, base);
        if (!ready) {
            return Error{ready.error().code, path + ":" + ready.error().text};
        }
        prepared.steps.push_back(std::move(*ready));
    }
    return prepared;
}

Status CheckRecipePort(const PreparedRecipe& recipe, const PortAddress& port, uint32_t lineBaud) {
    // A port that can change its rate needs no check, whatever download rates the flash steps use.
    if (port.CanChangeRate()) {
        return {}; // the line follows every rate the recipe asks for
    }
    const PortCapabilities can = port.Capabilities();
    for (const PreparedStep& prepared : recipe.steps) {
        if (prepared.step.kind != StepKind::Flash) {
            continue;
        }
        if (auto refused =
                FixedRateRefusal(port, can, lineBaud, prepared.step.downloadBaud, "download-baud")) {
            // Only the first refused flash step is reported. Its message carries the step's
            // section line, not its image line.
            refused->text = recipe.path + ":" + std::to_string(prepared.step.line) + ": " + refused->text;
            return *refused;
        }
    }
    return {};
}

} // namespace ostrel
