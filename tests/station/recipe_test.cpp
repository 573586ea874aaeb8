// The station's recipe: what parses into which steps, which mistakes are refused with their line, and
// the checks made on the files a recipe names before any reader is touched.
#include "station/recipe.h"
#include "station/recipe_check.h"
#include "station/station_ports.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Section and key names match in any case ([Station], Max-Failures, Target), and values are
// trimmed but keep inner spaces ("fw/reader v2.hex"). [station] holds settings rather than a step,
// so eight sections give seven steps, two of them from the repeated [check-version].
TEST(Recipe, ParsesEveryStepInOrderWithItsArguments) {
    const auto recipe = ParseRecipe("\xEF\xBB\xBF; line 3\n"
                                    "[Station]\n baud = 38400 \nMax-Failures = 3\n"
                                    "[identify]\n"
                                    "[flash]\nimage = fw/reader v2.hex\nTarget = STM32L452\n"
                                    "download-baud=57600\nbootloader = yes\n"
                                    "# settings next\n"
                                    "[setup]\nsettings = line3.ini\n"
                                    "[program-tag]\ndata = TAG-0001\ntype = Hitag-S\nverify = yes\n"
                                    "[check-version]\ncontains = FW 2\nimage-crc = flash\n"
                                    "[check-version]\nimage-crc = 332ea2c3\n"
                                    "[export-db]\nfolder = records\n");
    ASSERT_TRUE(recipe) << recipe.error().text;
    EXPECT_EQ(recipe->applicationBaud, 38400u);
    EXPECT_EQ(recipe->maxFailures, 3u);
    ASSERT_EQ(recipe->steps.size(), 7u);
    const auto& s = recipe->steps;
    EXPECT_EQ(s[0].kind, StepKind::Identify);
    EXPECT_EQ(s[1].kind, StepKind::Flash);
    EXPECT_EQ(s[1].line, 6);
    EXPECT_EQ(s[1].image, "fw/reader v2.hex");
    EXPECT_EQ(s[1].imageLine, 7);
    EXPECT_EQ(s[1].target, TargetProcessor::Stm32L452);
    EXPECT_EQ(s[1].downloadBaud, 57600u);
    EXPECT_TRUE(s[1].bootloader);
    EXPECT_EQ(s[2].settings, "line3.ini");
    EXPECT_EQ(s[3].data, "TAG-0001");
    // The tag type is stored lowercased, "Hitag-S" becoming "hitag-s".
    EXPECT_EQ(s[3].tagType, "hitag-s");
    EXPECT_TRUE(s[3].verify);
    EXPECT_EQ(s[4].versionText, "FW 2");
    // image-crc = flash sets a flag instead of a number; a hex value is read in any case,
    // "332ea2c3" giving 0x332EA2C3.
    EXPECT_TRUE(s[4].crcOfFlashedImage);
    EXPECT_EQ(s[5].imageCrc, 0x332EA2C3u);
    EXPECT_EQ(s[6].folder, "records");
}

// With only an image given, no target is set, the download rate is 115200, the bootloader flag is
// off and maxFailures stays 0.
TEST(Recipe, FlashDefaultsToTheProcessorVerNamesAtTheFastestRate) {
    const auto recipe = ParseRecipe("[flash]\nimage = a.hex\n");
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->steps[0].target, std::nullopt);
    EXPECT_EQ(recipe->steps[0].downloadBaud, 115200u);
    EXPECT_FALSE(recipe->steps[0].bootloader);
    EXPECT_EQ(recipe->maxFailures, 0u); // no position is ever locked
}

// Rows are matched on the start of the error only, so the text after the named key or value may
// change without breaking them.
struct BadRecipe {
    const char* name;
    const char* text;
    const char* error; // the start of the error text
};

class RecipeRefusal : public testing::TestWithParam<BadRecipe> {};

TEST_P(RecipeRefusal, NamesTheLine) {
    const auto recipe = ParseRecipe(GetParam().text);
    ASSERT_FALSE(recipe);
    // rfind from position 0 can only match at the very start, which makes this a starts-with test.
    EXPECT_EQ(recipe.error().text.rfind(GetParam().error, 0), 0u) << recipe.error().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecipeRefusal,
    testing::Values(
        BadRecipe{"Empty", "; nothing\n", "the recipe names no steps"},
        BadRecipe{"UnknownStep", "[identify]\n\n[flsh]\n", "line 3: unknown step [flsh]"},
        BadRecipe{"KeyBeforeAnyStep", "image = a.hex\n[flash]\n", "line 1: 'image' stands before"},
        BadRecipe{"LineWithoutEquals", "[flash]\nimage a.hex\n", "line 2: expected key = value"},
        BadRecipe{"UnclosedHeader", "[flash\n", "line 1: a section header ends with ']'"},
        BadRecipe{"UnknownKey", "[setup]\nsettings = a.ini\nsetings = b.ini\n",
                  "line 3: unknown key 'setings'"},
        BadRecipe{"KeyTwice", "[flash]\nimage = a.hex\nIMAGE = b.hex\n", "line 3: 'image' is given twice"},
        BadRecipe{"FlashWithoutImage", "[identify]\n[flash]\ntarget = STM32F401\n",
                  "line 2: [flash] needs image"},
        BadRecipe{"LastStepIncomplete", "[identify]\n[setup]\n", "line 2: [setup] needs settings"},
        BadRecipe{"BadTarget", "[flash]\nimage = a.hex\ntarget = STM32F103\n", "line 3: target must be"},
        BadRecipe{"BadDownloadRate", "[flash]\nimage = a.hex\ndownload-baud = 230400\n",
                  "line 3: download-baud must be"},
        BadRecipe{"BadYesNo", "[flash]\nimage = a.hex\nbootloader = maybe\n", "line 3: bootloader must be"},
        BadRecipe{"BadSkipCurrent", "[flash]\nimage = a.hex\nskip-current = often\n",
                  "line 3: skip-current must be"},
        BadRecipe{"ShortImageSha256", "[flash]\nimage = a.hex\nimage_sha256 = 1234\n",
                  "line 3: image_sha256 must be the image's SHA-256"},
        BadRecipe{"BlankTagData", "[program-tag]\ndata =   \ntype = 4305\n",
                  "line 1: [program-tag] needs data"},
        BadRecipe{"NoTagType", "[program-tag]\ndata = A\n", "line 1: [program-tag] needs type"},
        BadRecipe{"BadTagType", "[program-tag]\ndata = A\ntype = 4102\n", "line 3: type must be"},
        BadRecipe{"BadVerify", "[program-tag]\ndata = A\ntype = 4305\nverify = twice\n",
                  "line 4: verify must be yes or no"},
        BadRecipe{"NothingToCheck", "[check-version]\n", "line 1: [check-version] needs"},
        BadRecipe{"CrcOfNoFlash", "[check-version]\nimage-crc = flash\n[flash]\nimage = a.hex\n",
                  "line 1: image-crc = flash needs a [flash] step before it"},
        BadRecipe{"BadCrc", "[check-version]\nimage-crc = 12345\n", "line 2: image-crc must be"},
        BadRecipe{"StationTwice", "[station]\n[station]\n", "line 2: [station] is given twice"},
        BadRecipe{"StationUnknownKey", "[station]\nport = ttyUSB0\n",
                  "line 2: unknown key 'port' in [station]"},
        BadRecipe{"StationBadBaud", "[station]\nbaud = fast\n", "line 2: baud must be"},
        BadRecipe{"StationBaudOutsideTheRateTable", "[station]\nbaud = 19201\n",
                  "line 2: baud must be one of"},
        BadRecipe{"StationZeroMaxFailures", "[station]\nmax-failures = 0\n[identify]\n",
                  "line 2: max-failures must be a number of failed runs from 1 to 999"},
        BadRecipe{"StationWordMaxFailures", "[station]\nmax-failures = three\n[identify]\n",
                  "line 2: max-failures must be"},
        BadRecipe{"IdentifyTakesNoKeys", "[identify]\ntimeout = 5\n", "line 2: unknown key 'timeout'"}),
    [](const testing::TestParamInfo<BadRecipe>& row) { return std::string(row.param.name); });

// An application image of 16-byte records from the start address.
std::string ImageText(int blocks) {
    // Each data record is 1+2+4+2+32+2+1 = 44 characters with its newline, after this 16-character
    // first line.
    std::string text = ":020000040801F1\n";
    char part[16];
    for (int i = 0; i < blocks; ++i) {
        // The sum starts with the byte count 16 and the two bytes of the record's address i*16;
        // for i = 20 the address 320 adds 1 and 64.
        unsigned sum = 16 + static_cast<unsigned>((i * 16) >> 8) + static_cast<unsigned>((i * 16) & 0xFF);
        std::snprintf(part, sizeof part, ":10%04X00", i * 16);
        std::string line = part;
        for (int k = 0; k < 16; ++k) {
            // Data bytes count up from 0xA0 and wrap through & 0xFF, so records differ from each
            // other and large block counts stay in byte range.
            const unsigned byte = static_cast<unsigned>(0xA0 + i * 3 + k) & 0xFF;
            std::snprintf(part, sizeof part, "%02X", byte);
            line += part;
            sum += byte;
        }
        // The checksum brings the record's bytes to a sum of zero mod 256: for i = 0 the sum is 16
        // plus 0xA0..0xAF, 2696, low byte 0x88, so the record ends in 78.
        std::snprintf(part, sizeof part, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line + part;
    }
    // The fixed closing line ends the text; a copy cut before it is what TruncatedImage feeds in.
    return text + ":00000001FF\n";
}

// Writes every recipe as line.recipe in a fresh temp folder, beside the files the test writes, so
// names in a recipe resolve against that folder; each call overwrites the same file.
class RecipeCheck : public testing::Test {
  protected:
    std::string Recipe(const std::string& text) {
        const std::string path = dir_.File("line.recipe");
        test::WriteFile(path, text);
        return path;
    }
    test::TempDir dir_;
};

// The steps keep recipe order (flash 0, setup 1, program-tag 2), and the export folder out/db,
// which did not exist, is created as a directory.
TEST_F(RecipeCheck, LoadsImagesAndSettingsFromTheRecipesFolder) {
    test::WriteFile(dir_.File("fw.hex"), ImageText(8));
    test::WriteFile(dir_.File("line3.ini"), "[settings]\nton=07\n");
    const auto prepared = PrepareRecipe(Recipe("[flash]\nimage = fw.hex\n[setup]\nsettings = line3.ini\n"
                                               "[program-tag]\ndata = TAG-1\ntype = 4115\n"
                                               "[export-db]\nfolder = out/db\n"
                                               "[check-version]\nimage-crc = flash\n"));
    ASSERT_TRUE(prepared) << prepared.error().text;
    const PreparedImage* image = prepared->FlashedImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->path, dir_.File("fw.hex"));
    // The expected CRC comes from the same parser over the same text, so this checks that the
    // flashed image was loaded and kept, not a fixed value.
    const uint32_t crc = ParseHexImage(ImageText(8), false, TargetProcessor::Stm32F401).crc;
    EXPECT_EQ(image->CrcFor(TargetProcessor::Stm32F401), crc);
    EXPECT_EQ(prepared->steps[1].panel.ton.text, "07");
    // The type "4115" resolves to Em4115 and not to Em4305.
    EXPECT_TRUE(prepared->steps[2].panel.tagType.Is(TagType::Em4115));
    EXPECT_FALSE(prepared->steps[2].panel.tagType.Is(TagType::Em4305));
    EXPECT_TRUE(std::filesystem::is_directory(dir_.File("out/db")));
}

struct BadFiles {
    const char* name;
    const char* recipe;
    const char* error; // after "PATH:"
};

class RecipeFileRefusal : public RecipeCheck, public testing::WithParamInterface<BadFiles> {};

// All four files are written for every row, so each row's recipe picks the one it trips on.
TEST_P(RecipeFileRefusal, IsRefusedWithTheRecipesLine) {
    test::WriteFile(dir_.File("fw.hex"), ImageText(4));
    // 60 characters are exactly the 16-character first line plus the first 44-character record, so
    // the image stops without its closing line.
    test::WriteFile(dir_.File("truncated.hex"), ImageText(4).substr(0, 60));
    // Image text under an .ini name, for the settings check to refuse by its content.
    test::WriteFile(dir_.File("fw-not-ini.ini"), ImageText(4));
    // A plain file named file, so an export folder of that name is refused.
    test::WriteFile(dir_.File("file"), "x");
    const std::string path = Recipe(GetParam().recipe);
    const auto prepared = PrepareRecipe(path);
    ASSERT_FALSE(prepared);
    // Errors start with the recipe path, a colon and the line number of the key at fault, or of
    // the section for tag data.
    EXPECT_EQ(prepared.error().text.rfind(path + ":" + GetParam().error, 0), 0u) << prepared.error().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecipeFileRefusal,
    testing::Values(
        BadFiles{"MissingImage", "[identify]\n[flash]\nimage = nope.hex\n", "3: image nope.hex: "},
        BadFiles{"TruncatedImage", "[flash]\nimage = truncated.hex\n", "2: image truncated.hex: "},
        BadFiles{"MissingSettings", "[setup]\nsettings = nope.ini\n", "2: no settings file nope.ini"},
        BadFiles{"HexAsSettings", "[setup]\nsettings = fw-not-ini.ini\n",
                 "2: fw-not-ini.ini is no settings file"},
        BadFiles{"LongTagData", "[program-tag]\ndata = 0123456789ABCDEFG\ntype = 4305\n",
                 "1: [program-tag] data holds more than 16"},
        BadFiles{"FolderIsAFile", "[export-db]\nfolder = file\n", "2: export folder file"},
        BadFiles{"NotTheApprovedImage",
                 "[flash]\nimage = fw.hex\nimage_sha256 = "
                 "0000000000000000000000000000000000000000000000000000000000000000\n",
                 "2: image fw.hex has SHA-256 "},
        BadFiles{"TemplateAlwaysTooLong", "[program-tag]\ndata = LOT7-{counter:09}-XYZ\ntype = 4305\n",
                 "1: [program-tag] data LOT7-{counter:09}-XYZ always comes out longer than the 16"},
        BadFiles{"ParseError", "[flash]\n", "1: [flash] needs image"}),
    [](const testing::TestParamInfo<BadFiles>& row) { return std::string(row.param.name); });

struct PortRow {
    const char* name;
    const char* recipe;
    const char* port;
    const char* error; // empty: the recipe runs on the port; else after "PATH:" or "port PORT: "
};

// Shares RecipeCheck's temp folder and Recipe() while taking one PortRow per case.
class RecipePortCheck : public RecipeCheck, public testing::WithParamInterface<PortRow> {};

// The readers' line runs at 19200 baud; the recipe's flash steps switch to their download rate.
TEST_P(RecipePortCheck, RefusesWhatThePortCannotCarry) {
    constexpr uint32_t kLineBaud = 19200;
    test::WriteFile(dir_.File("fw.hex"), ImageText(4));
    const std::string path = Recipe(GetParam().recipe);
    const auto prepared = PrepareRecipe(path);
    ASSERT_TRUE(prepared) << prepared.error().text;
    // The port is parsed where the station takes it in; the recipe is checked against the address.
    const auto port = ParseStationPort(GetParam().port);
    // A port that does not parse is turned into the Status itself, so malformed addresses run
    // through the same table and the same prefix test.
    const Status fits = port ? CheckRecipePort(*prepared, *port, kLineBaud) : Status(port.error());
    const std::string expected = GetParam().error;
    if (expected.empty()) {
        EXPECT_TRUE(fits) << fits.error().text;
        return;
    }
    ASSERT_FALSE(fits);
    // Recipe-side refusals begin with the recipe path and line, address refusals with "port " and
    // the address, so either prefix is accepted.
    EXPECT_TRUE(fits.error().text.rfind(path + ":" + expected, 0) == 0 ||
                fits.error().text.rfind("port " + std::string(GetParam().port) + ": " + expected, 0) == 0)
        << fits.error().text;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, RecipePortCheck,
    testing::Values(
        PortRow{"RawPortAndAnotherDownloadRate", "[identify]\n[flash]\nimage = fw.hex\n",
                "socket://127.0.0.1:4001",
                "2: socket://127.0.0.1:4001 cannot change its rate: its line runs at the rate set at the "
                "converter (19200 baud) and cannot switch to 115200 baud for the bootloader. Use "
                "download-baud 19200, or reach the reader as rfc2217://127.0.0.1:4001"},
        PortRow{"RawPortAndTheLinesRate", "[flash]\nimage = fw.hex\ndownload-baud = 19200\n",
                "socket://127.0.0.1:4001", ""},
        PortRow{"RawPortWithoutFlash", "[identify]\n[check-version]\ncontains = FW\n",
                "socket://127.0.0.1:4001", ""},
        PortRow{"Rfc2217Port", "[flash]\nimage = fw.hex\n", "rfc2217://127.0.0.1:4001", ""},
        PortRow{"LocalPort", "[flash]\nimage = fw.hex\n", "ttyUSB0", ""},
        PortRow{"MalformedUrl", "[identify]\n", "socket://127.0.0.1", "no TCP port after the host"},
        PortRow{"PortOutOfRange", "[identify]\n", "rfc2217://reader:70000",
                "the TCP port must be 1 to 65535"}),
    [](const testing::TestParamInfo<PortRow>& row) { return std::string(row.param.name); });

// A recipe that cannot be opened keeps the system's errno, ENOENT here.
TEST_F(RecipeCheck, ARecipeThatCannotBeReadSaysSo) {
    const auto prepared = PrepareRecipe(dir_.File("absent.recipe"));
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().code, ENOENT);
}

} // namespace
} // namespace ostrel
