// What the window says after "new cal. value": that the computed page is only shown (and what replaces
// it), and for an entry the fine trim cannot take, the new temperatures it can.
#include "app/ostrel_terminal_dlg.h"
#include "base/messages.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(CalibrationGuidance, NewValueSaysItIsNotWrittenAndABadEntryNamesTheValidRange) {
    test::TempDir profileDir;
    AppProfile profile{profileDir.File("ostrel-terminal.conf")};
    test::RecordingHost host;
    COstrelTerminalDlg dlg(host, profile);
    dlg.panel.calibrationPage.text = "123450C7";
    dlg.panel.currentTemperature.text = "25.0";
    dlg.panel.newTemperature.text = "24.0";
    dlg.OnNewCalValue();
    ASSERT_EQ(host.Texts(), std::vector<std::string>{std::string(kMsgNewCalibrationPage) + "123453A7\n" +
                                                     kMsgNewCalibrationNotWritten});
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(dlg.panel.calibrationPage.text, "123453A7");

    host.messages.clear();
    dlg.panel.calibrationPage.text = "123450C7";
    dlg.panel.newTemperature.text = "27.0";
    dlg.OnNewCalValue();
    ASSERT_EQ(host.Texts().size(), 1u);
    EXPECT_EQ(host.Texts()[0].rfind(kMsgTrimInvalid, 0), 0u) << host.Texts()[0];
    EXPECT_NE(host.Texts()[0].find("between 22.5 and 26.0 degrees for a current temperature of 25.0."),
              std::string::npos)
        << host.Texts()[0];
    EXPECT_EQ(dlg.panel.calibrationPage.text, "123450C7");
}

} // namespace
} // namespace ostrel
