#include "panel/control.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(ListControlTest, SortedEntriesFollowCaseInsensitiveTextOrder) {
    ListControl list;
    for (const char* name : {"ttyUSB1", "COM3", "com13", "ttyACM0", "COM10"}) {
        list.AddString(name);
    }
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"COM10", "com13", "COM3", "ttyACM0", "ttyUSB1"}));
    EXPECT_EQ(list.FindStringExact("com3"), 2);
    EXPECT_EQ(list.FindStringExact("COM1"), -1);
}

TEST(ListControlTest, UnsortedEntriesKeepTheOrderAdded) {
    ListControl list(ListControl::Order::AsAdded);
    for (const char* name : {"9600", "115200", "19200"}) {
        list.AddString(name);
    }
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"9600", "115200", "19200"}));
    EXPECT_EQ(list.FindStringExact("19200"), 2);
}

// The selected entry stays selected when an entry is inserted before it, and a selection outside the
// entries is no selection at all.
TEST(ListControlTest, SelectionFollowsItsEntryAndNeverPointsOutside) {
    ListControl list;
    list.AddString("ttyS1");
    list.SetCurSel(0);
    list.AddString("ttyACM0");
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(list.SelectedText(), "ttyS1");
    list.SetCurSel(2);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(list.SelectedText(), "");
    list.SetCurSel(0);
    list.ResetContent();
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(list.GetCount(), 0);
}

// A detail travels with its entry through sorted insertion; the entry's own text stays what is
// selected and found.
TEST(ListControlTest, DetailsStayWithTheirEntries) {
    ListControl list;
    list.AddString("ttyUSB0", "FT232R USB UART");
    list.AddString("ttyS0");
    list.AddString("OstrelSim", "virtual reader");
    EXPECT_EQ(list.DisplayText(0), "OstrelSim (virtual reader)");
    EXPECT_EQ(list.DisplayText(1), "ttyS0");
    EXPECT_EQ(list.DisplayText(2), "ttyUSB0 (FT232R USB UART)");
    EXPECT_EQ(list.DisplayText(3), "");
    list.SetCurSel(2);
    EXPECT_EQ(list.SelectedText(), "ttyUSB0");
    EXPECT_EQ(list.FindStringExact("ttyUSB0 (FT232R USB UART)"), -1);
}

} // namespace
} // namespace ostrel
