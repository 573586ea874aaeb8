// The one rule for text on the wire, as a user meets it: a settings value, `send` text, tag data, a
// recipe's data and a tag template that hold a character whose low byte would be CR, LF, NUL or ESC
// (or that control character itself) are refused with exit 2, and the virtual reader hears nothing.
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace ostrel {
namespace {

// Where the text goes.
enum class Field { kSettingsValue, kSendText, kTagData, kRecipeData, kTagTemplate };

struct WireRow {
    std::string name;
    Field field;
    std::string character; // UTF-8
};

const char* FieldName(Field field) {
    switch (field) {
    case Field::kSettingsValue:
        return "SettingsValue";
    case Field::kSendText:
        return "SendText";
    case Field::kTagData:
        return "TagData";
    case Field::kRecipeData:
        return "RecipeData";
    case Field::kTagTemplate:
        return "TagTemplate";
    }
    return "";
}

std::vector<WireRow> Rows() {
    // U+010D, U+010A, U+0100 and U+011B have CR, LF, NUL and ESC as their low bytes.
    const std::vector<std::pair<std::string, std::string>> characters = {{"LowByteCr", "\u010D"},
                                                                         {"LowByteLf", "\u010A"},
                                                                         {"LowByteNul", "\u0100"},
                                                                         {"LowByteEsc", "\u011B"},
                                                                         {"RawEsc", "\x1B"}};
    std::vector<WireRow> rows;
    for (const Field field : {Field::kSettingsValue, Field::kSendText, Field::kTagData, Field::kRecipeData,
                              Field::kTagTemplate}) {
        for (const auto& [name, character] : characters) {
            rows.push_back({std::string(FieldName(field)) + name, field, character});
        }
    }
    // A raw CR where a command-line argument can carry one.
    rows.push_back({"SendTextRawCr", Field::kSendText, "\r"});
    rows.push_back({"TagDataRawCr", Field::kTagData, "\r"});
    rows.push_back({"SendTextRawLf", Field::kSendText, "\n"});
    return rows;
}

class WireRuleCliTest : public testing::TestWithParam<WireRow> {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            oldRuntime_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
        sim::VirtualReaderOptions options;
        options.name = "ttyWR0";
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader_->Start(&error)) {
            GTEST_SKIP() << "no virtual reader: " << error;
        }
    }
    void TearDown() override {
        reader_.reset();
        if (oldRuntime_) {
            ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    // ostrel on the virtual reader with a private profile; "$(cat arg.txt)" carries any byte but NUL.
    test::CommandResult Ostrel(const std::string& args) const {
        return test::RunCommand("cd '" + dir_.Path() + "' && XDG_CONFIG_HOME='" + dir_.Path() +
                                "' XDG_RUNTIME_DIR='" + runtime_.Path() + "' '" + OSTREL_BIN_DIR +
                                "/ostrel' --port ttyWR0 -q " + args + " 2>&1");
    }

    test::TempDir dir_;
    test::TempDir runtime_;
    std::optional<std::string> oldRuntime_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_P(WireRuleCliTest, IsRefusedWithExitTwoAndTheReaderHearsNothing) {
    const WireRow& row = GetParam();
    // The character sits in the middle, with ordinary text on both sides, as an injected command would.
    const std::string text = "0D0A" + row.character + "DL";
    test::CommandResult run;
    switch (row.field) {
    case Field::kSettingsValue:
        test::WriteFile(dir_.File("line.ini"), "[settings]\npost_characters=" + text + "\n");
        run = Ostrel("setup --settings line.ini");
        break;
    case Field::kSendText:
        test::WriteFile(dir_.File("arg.txt"), "TON" + row.character + "FLASH");
        run = Ostrel("send \"$(cat arg.txt)\"");
        break;
    case Field::kTagData:
        test::WriteFile(dir_.File("arg.txt"), "AB" + row.character + "DLX");
        run = Ostrel("program-tag \"$(cat arg.txt)\"");
        break;
    case Field::kRecipeData:
    case Field::kTagTemplate: {
        const std::string data = row.field == Field::kTagTemplate ? "L3-{serial}" + text : text;
        test::WriteFile(dir_.File("line.recipe"), "[program-tag]\ntype = 4305\ndata = " + data + "\n");
        run = Ostrel("station line.recipe --ports ttyWR0 --results results.jsonl");
        break;
    }
    }
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("printable ASCII"), std::string::npos) << run.out;
    // Nothing reached the line, not even part of a command: the next command arrives alone.
    const auto asked = Ostrel("send VER");
    EXPECT_EQ(asked.status, 0) << asked.out;
    EXPECT_EQ(reader_->ReceivedLines(), std::vector<std::string>{"VER"});
}

INSTANTIATE_TEST_SUITE_P(Fields, WireRuleCliTest, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<WireRow>& row) { return row.param.name; });

// The refusal says which field, where, and what: a person can find the character in the file.
TEST_F(WireRuleCliTest, TheRefusalNamesTheFieldThePositionAndTheCharacter) {
    test::WriteFile(dir_.File("line.ini"), "[settings]\npost_characters=0D0A\u010DDL\n");
    const auto run = Ostrel("setup --settings line.ini");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("post_characters: character 5 is U+010D"), std::string::npos) << run.out;
    EXPECT_TRUE(reader_->ReceivedLines().empty());
}

} // namespace
} // namespace ostrel
