/*
 * Parses station recipe text into a Recipe made of [station] settings and an ordered list of
 * steps. ParseRecipe walks the lines of IniDocument and keeps the section being read in Open. It
 * hands each step key to ApplyStepKey. When a new section starts, and at the end, it calls close,
 * which asks MissingIn whether the finished step has every key it needs. flashSeen carries over
 * between steps, so image-crc = flash is accepted only after a flash step. The first error stops
 * the parse and carries its line number.
 */
#include "station/recipe.h"

#include "app/port_settings_form.h"
#include "base/text.h"
#include "platform/ini_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace ostrel {
namespace {

constexpr const char* kStationSection = "station";
// A flash step's target when the processor is the one the reader's VER reply names.
constexpr const char* kFromVersion = "from-ver";

struct SectionName {
    const char* name;
    StepKind kind;
};
// The one mapping between section names and step kinds, read both ways: ParseRecipe uses it to
// find a section's kind, and StepName uses it to name a kind.
constexpr SectionName kSteps[] = {
    {"identify", StepKind::Identify},
    {"flash", StepKind::Flash},
    {"setup", StepKind::Setup},
    {"program-tag", StepKind::ProgramTag},
    {"check-version", StepKind::CheckVersion},
    {"export-db", StepKind::ExportDb},
};

Error LineError(int line, const std::string& what) {
    return Error{0, "line " + std::to_string(line) + ": " + what};
}

std::optional<uint32_t> Number(std::string_view text) {
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text is refused. from_chars takes no sign, so "-1" and "+5" are not numbers, and a
    // value above the uint32_t range fails as out of range.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Matches exact lowercase words; callers pass the value through Lower first, so "YES" is taken.
std::optional<bool> YesNo(const std::string& text) {
    if (text == "yes" || text == "true" || text == "1") {
        return true;
    }
    if (text == "no" || text == "false" || text == "0") {
        return false;
    }
    return std::nullopt;
}

// Exactly eight hex digits always fit in 32 bits, so the parse below cannot fail. "0x1a2b3c" is
// refused for its length.
std::optional<uint32_t> Crc(std::string_view text) {
    if (text.size() != 8 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; })) {
        return std::nullopt;
    }
    uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

// The section being read: a step, or the station's own settings.
struct Open {
    bool station = false;
    RecipeStep* step = nullptr;
    // Keys are stored lowercased, so "Image" and "image" count as the same key.
    std::set<std::string> keys; // given so far, to refuse a key given twice
};

// Applies one key of a step; the error text when the key or its value is not one the step takes.
std::optional<std::string> ApplyStepKey(RecipeStep& step, const std::string& key, const std::string& value,
                                        int line) {
    // lower is used only for values compared without regard to case; file names, data and text
    // keep value as written.
    const std::string lower = Lower(value);
    switch (step.kind) {
    case StepKind::Identify:
        break;
    case StepKind::Flash:
        if (key == "image") {
            step.image = value;
            step.imageLine = line;
            return std::nullopt;
        }
        if (key == "target") {
            // from-ver leaves target empty, meaning the processor is taken from the reader's VER
            // reply.
            if (lower == kFromVersion) {
                step.target = std::nullopt;
            } else if (const auto processor = ProcessorFromName(value)) {
                step.target = processor;
            } else {
                return std::string("target must be ") + kFromVersion + ", " + ProcessorNameList() +
                       ", not '" + value + "'";
            }
            return std::nullopt;
        }
        if (key == "download-baud") {
            const auto rate = Number(value);
            if (!rate || !IsDownloadRate(*rate)) {
                return "download-baud must be " + DownloadRateList() + ", not '" + value + "'";
            }
            step.downloadBaud = *rate;
            return std::nullopt;
        }
        if (key == "bootloader" || key == "skip-current") {
            const auto flag = YesNo(lower);
            if (!flag) {
                return key + " must be yes or no, not '" + value + "'";
            }
            (key == "bootloader" ? step.bootloader : step.skipCurrent) = *flag;
            return std::nullopt;
        }
        // Both spellings are taken and both fill imageSha256, which is stored in lowercase. They
        // are two distinct keys, so the duplicate check does not stop a recipe from giving both.
        if (key == "image_sha256" || key == "image-sha256") {
            if (lower.size() != 64 || !std::all_of(lower.begin(), lower.end(),
                                                   [](unsigned char c) { return std::isxdigit(c) != 0; })) {
                return key + " must be the image's SHA-256 in 64 hex digits, not '" + value + "'";
            }
            step.imageSha256 = lower;
            return std::nullopt;
        }
        // A key that no step case takes breaks out to the unknown-key message below, for example
        // settings under [flash].
        break;
    case StepKind::Setup:
        if (key == "settings") {
            step.settings = value;
            step.settingsLine = line;
            return std::nullopt;
        }
        break;
    case StepKind::ProgramTag:
        if (key == "data") {
            step.data = value;
            return std::nullopt;
        }
        if (key == "verify") {
            const auto flag = YesNo(lower);
            if (!flag) {
                return "verify must be yes or no, not '" + value + "'";
            }
            step.verify = *flag;
            return std::nullopt;
        }
        if (key == "type") {
            if (lower != "4305" && lower != "4115" && lower != "hitag-s") {
                return "type must be 4305, 4115 or hitag-s, not '" + value + "'";
            }
            step.tagType = lower;
            return std::nullopt;
        }
        break;
    case StepKind::CheckVersion:
        if (key == "contains") {
            step.versionText = value;
            return std::nullopt;
        }
        if (key == "image-crc") {
            // The word flash is tested before the hex form, so it can never be read as a CRC.
            if (lower == "flash") {
                step.crcOfFlashedImage = true;
                return std::nullopt;
            }
            step.imageCrc = Crc(value);
            if (!step.imageCrc) {
                return "image-crc must be flash or 8 hex digits, not '" + value + "'";
            }
            return std::nullopt;
        }
        break;
    case StepKind::ExportDb:
        if (key == "folder") {
            step.folder = value;
            step.folderLine = line;
            return std::nullopt;
        }
        break;
    }
    return "unknown key '" + key + "' in [" + StepName(step.kind) + "]";
}

// What a finished step still lacks; empty when it is complete.
std::string MissingIn(const RecipeStep& step, bool flashedBefore) {
    switch (step.kind) {
    case StepKind::Identify:
        return {};
    case StepKind::Flash:
        return step.image.empty() ? "[flash] needs image = FILE" : std::string();
    case StepKind::Setup:
        return step.settings.empty() ? "[setup] needs settings = FILE" : std::string();
    case StepKind::ProgramTag:
        // Data made only of blanks counts as missing.
        if (Trim(step.data).empty()) {
            return "[program-tag] needs data = TEXT (not blank)";
        }
        return step.tagType.empty() ? "[program-tag] needs type = 4305, 4115 or hitag-s" : std::string();
    case StepKind::CheckVersion:
        if (step.versionText.empty() && !step.crcOfFlashedImage && !step.imageCrc) {
            return "[check-version] needs contains = TEXT or image-crc = flash|CRC";
        }
        // flashedBefore is true only after an earlier flash step has closed, so a flash step
        // placed after check-version does not count.
        if (step.crcOfFlashedImage && !flashedBefore) {
            return "image-crc = flash needs a [flash] step before it";
        }
        return {};
    case StepKind::ExportDb:
        return step.folder.empty() ? "[export-db] needs folder = DIR" : std::string();
    }
    return {};
}

} // namespace

const char* StepName(StepKind kind) {
    for (const auto& step : kSteps) {
        if (step.kind == kind) {
            return step.name;
        }
    }
    // A kind missing from kSteps is named "?".
    return "?";
}

Result<Recipe> ParseRecipe(std::string_view text) {
    // The size is checked before any parsing work.
    if (text.size() > kMaxRecipeBytes) {
        return Error{0, "the recipe is larger than " + std::to_string(kMaxRecipeBytes / 1024) + " KiB"};
    }
    Recipe recipe;
    Open open;
    bool stationSeen = false;
    bool flashSeen = false;
    // Checks the section just read is whole before the next one opens.
    auto close = [&]() -> std::optional<Error> {
        if (open.step == nullptr) {
            return std::nullopt;
        }
        if (const std::string missing = MissingIn(*open.step, flashSeen); !missing.empty()) {
            return LineError(open.step->line, missing);
        }
        // flashSeen is set only by a flash step that has passed its own check.
        flashSeen = flashSeen || open.step->kind == StepKind::Flash;
        return std::nullopt;
    };
    const IniDocument document(text);
    for (const IniDocument::Line& entry : document.Lines()) {
        using Kind = IniDocument::Line::Kind;
        const int line = entry.number;
        const std::string_view raw = Trim(entry.raw);
        // Besides the INI comment, a recipe takes '#' comments, as shell-minded engineers write them.
        if (entry.kind == Kind::Blank || entry.kind == Kind::Comment || raw.front() == '#') {
            continue;
        }
        if (entry.kind == Kind::Section) {
            if (raw.back() != ']') {
                return LineError(line, "a section header ends with ']'");
            }
            // The previous step is checked before open is reset and before push_back, which may
            // move the steps vector and leave open.step pointing at freed storage.
            if (auto error = close()) {
                return *error;
            }
            const std::string name = Lower(entry.name);
            // A new Open clears the key set, so the same key may appear again in another section.
            open = Open{};
            if (name == kStationSection) {
                if (stationSeen) {
                    return LineError(line, "[station] is given twice");
                }
                stationSeen = true;
                open.station = true;
                continue;
            }
            const auto known = std::find_if(std::begin(kSteps), std::end(kSteps),
                                            [&name](const SectionName& s) { return name == s.name; });
            if (known == std::end(kSteps)) {
                return LineError(line, "unknown step [" + name +
                                           "] (steps: identify, flash, setup, program-tag, check-version, "
                                           "export-db)");
            }
            recipe.steps.push_back(RecipeStep{});
            recipe.steps.back().kind = known->kind;
            recipe.steps.back().line = line;
            // This pointer is used only until the next section header, and that header resets open
            // before steps grows again.
            open.step = &recipe.steps.back();
            continue;
        }
        if (entry.kind != Kind::Key) {
            return LineError(line, "expected key = value, or a [step]");
        }
        const std::string key = Lower(entry.name);
        const std::string value(entry.value);
        // A key before any section header is refused.
        if (!open.station && open.step == nullptr) {
            return LineError(line, "'" + key + "' stands before the first [step]");
        }
        if (value.size() > kMaxRecipeValue) {
            return LineError(line, "the value of '" + key + "' is too long");
        }
        if (!open.keys.insert(key).second) {
            return LineError(line, "'" + key + "' is given twice in this step");
        }
        if (open.station) {
            // operator and lot are stored as written, with no check on their text.
            if (key == "operator" || key == "lot") {
                (key == "lot" ? recipe.lot : recipe.operatorName) = value;
                continue;
            }
            if (key == "max-failures") {
                const auto most = Number(value);
                // 0 is refused, so a position can never be locked without failing at least once;
                // the top is kMaxFailuresLimit.
                if (!most || *most < 1 || *most > kMaxFailuresLimit) {
                    return LineError(line, "max-failures must be a number of failed runs from 1 to " +
                                               std::to_string(kMaxFailuresLimit) + ", not '" + value + "'");
                }
                recipe.maxFailures = *most;
                continue;
            }
            if (key != "baud") {
                return LineError(line, "unknown key '" + key + "' in [station]");
            }
            // The rates the port settings offer: a typo such as 19201 would open every reader at a rate
            // it does not speak.
            const auto baud = Number(value);
            const auto& rates = StandardBaudRates();
            if (!baud || std::find(rates.begin(), rates.end(), *baud) == rates.end()) {
                std::string list;
                for (const uint32_t rate : rates) {
                    list += (list.empty() ? "" : ", ") + std::to_string(rate);
                }
                return LineError(line, "baud must be one of " + list + ", not '" + value + "'");
            }
            recipe.applicationBaud = *baud;
            continue;
        }
        if (auto error = ApplyStepKey(*open.step, key, value, line)) {
            return LineError(line, *error);
        }
    }
    // No header follows the last section, so it is checked here.
    if (auto error = close()) {
        return *error;
    }
    // A recipe that holds only [station] is refused.
    if (recipe.steps.empty()) {
        return Error{0, "the recipe names no steps"};
    }
    return recipe;
}

} // namespace ostrel
