/*
 * Checks texts the window builds around operations that lose or change what the reader holds.
 * CountListedRecords counts the database records a console listing shows, and
 * DeleteDatabaseQuestion names that count before deletion, or says all records are lost when no
 * count is known. UpdateStoppedNote tells, after an update is ended, what state the reader was
 * left in.
 */
#include "app/database_question.h"
#include "app/ostrel_terminal_dlg.h"
#include "app/update_shutdown.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct CountCase {
    const char* name;
    const char* text;
    size_t records;
};

class CountListedRecordsTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountListedRecordsTest, CountsRecordLinesOnly) {
    EXPECT_EQ(CountListedRecords(GetParam().text), GetParam().records);
}

// Only complete lines of the form index, comma, hex count: in the last case a bare CR ends
// "3,00BB", while the 16-digit tag read has no index, giving 2.
INSTANTIATE_TEST_SUITE_P(
    Listings, CountListedRecordsTest,
    ::testing::Values(
        CountCase{"Empty", "", 0},
        CountCase{"TwoRecords", "1,0123456789ABCDEF\r\n2,0123456789ABCDE0,0123456789abcdef,21.5\r\n", 2},
        CountCase{"TagReadsAndRepliesAreNoRecords", "OK\r\n0123456789ABCDEF\r\nV1.20,2024\r\n", 0},
        CountCase{"LineStillArrivingIsLeftOut", "1,0123456789ABCDEF\r\n2,01234", 1},
        CountCase{"MixedWithTagReads", "1,00AA\r\n00FF00FF00FF00FF\r\n3,00BB\r", 2}),
    [](const auto& row) { return std::string(row.param.name); });

// A number switches between "record ... is" and "records ... are"; nullopt gives the general
// warning, and both open with the same question.
TEST(DeleteDatabaseQuestionTest, NamesWhatIsLost) {
    const std::string listed = DeleteDatabaseQuestion(12);
    EXPECT_NE(listed.find("12 records, listed in the console, are lost."), std::string::npos) << listed;
    EXPECT_NE(DeleteDatabaseQuestion(1).find("1 record, listed in the console, is lost."), std::string::npos);
    const std::string unlisted = DeleteDatabaseQuestion(std::nullopt);
    EXPECT_NE(unlisted.find("All records are lost"), std::string::npos) << unlisted;
    for (const std::string& text : {listed, unlisted}) {
        EXPECT_EQ(text.rfind("Delete every record in the reader's database?", 0), 0u) << text;
        EXPECT_NE(text.find("cannot be restored"), std::string::npos) << text;
    }
}

// What a signal that ends the window during an update leaves on stderr: the state and the way on.
TEST(UpdateStoppedNoteTest, SaysWhereTheReaderIsAndWhatToDo) {
    // Only a reader left in its bootloader gets a command to finish the flash, built from the port
    // and file given; an unchanged reader needs neither, so empty ones are passed.
    const std::string boot = UpdateStoppedNote(ReaderLeft::InBootloader, "ttyUSB0", "/fw/reader.hex");
    EXPECT_NE(boot.find("ttyUSB0 waits in its bootloader"), std::string::npos) << boot;
    EXPECT_NE(boot.find("ostrel flash --port ttyUSB0 /fw/reader.hex"), std::string::npos) << boot;
    const std::string fresh = UpdateStoppedNote(ReaderLeft::NewFirmware, "ttyUSB0", "/fw/reader.hex");
    EXPECT_NE(fresh.find("runs its new firmware"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("ostrel flash"), std::string::npos) << fresh;
    const std::string same = UpdateStoppedNote(ReaderLeft::AsItWas, "", "");
    EXPECT_NE(same.find("was not changed"), std::string::npos) << same;
}

} // namespace
} // namespace ostrel
