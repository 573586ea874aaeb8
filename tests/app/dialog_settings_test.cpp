#include "app/ostrel_terminal_dlg.h"
#include "app/window_texts.h"
#include "base/messages.h"
#include "dialog_fixture.h"
#include "platform/ini_file.h"
#include "platform/local_serial_port.h"
#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "platform/serial_port.h"
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "settings/com_profile.h"
#include "settings/settings_file.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"
#include "support/wait.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

// What the window keeps when it closes: the settings file in its start folder, the profile, the view
// choices; and what it says when the settings cannot be written or read.
namespace ostrel {
namespace {

using test::Baud9600;
using test::DialogTest;
using test::kPeerSettleMs;

TEST_F(DialogTest, ClosingSavesProfileAndSettingsIntoTheStartDirectory) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    d.panel.ton.text = "11";
    test::TempDir elsewhere;
    std::filesystem::current_path(elsewhere.Path());
    Close();
    EXPECT_FALSE(d.Link().IsOpen());
    EXPECT_FALSE(d.Link().ReceiveThreadRunning());
    EXPECT_EQ(SettingsValue("ton"), "11");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.File(kSettingsFileName)));
    EXPECT_EQ(ReadComPortName(profile), "OstrelA");
    EXPECT_EQ(profile.GetProfileInt("COM_Settings", "Baudrate", 0), 19200);
    EXPECT_EQ(host.pulls, 1); // the controls were read before writing
}

// The View choices come back at the next start as they were left.
TEST_F(DialogTest, ViewChoicesOutliveTheWindow) {
    COstrelTerminalDlg& d = Start();
    EXPECT_FALSE(d.Console().WallClockStamps());
    EXPECT_FALSE(d.HexViewShown());
    EXPECT_EQ(d.Console().ScrollbackLines(), 0u);
    d.OnWallClockStamps();
    d.SetHexViewShown(true);
    d.OnScrollback(10000);
    Close();
    COstrelTerminalDlg& again = Start();
    EXPECT_TRUE(again.Console().WallClockStamps());
    EXPECT_TRUE(again.HexViewShown());
    EXPECT_EQ(again.Console().ScrollbackLines(), 10000u);
    EXPECT_TRUE(host.messages.empty());
}

// A settings file that cannot be written is reported with the system's reason instead of losing the
// changes silently, and the window stays open (nothing stopped) unless the user closes without them.
TEST_F(DialogTest, UnwritableSettingsFileKeepsTheWindowOpenUnlessTheUserCloses) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    ASSERT_TRUE(d.Link().IsOpen());
    test::TempDir elsewhere;
    std::filesystem::current_path(elsewhere.Path());
    const std::string start = d.StartDirectory();
    std::filesystem::remove_all(start); // the start directory is gone (a removed USB stick, say)
    host.messageAnswer = kIdNo;
    EXPECT_FALSE(d.OnClose());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Question);
    EXPECT_EQ(host.messages[0].caption, kTitleSettingsNotSaved);
    const std::string& text = host.messages[0].text;
    EXPECT_EQ(text.substr(0, text.find('\n')), kMsgSettingsNotSaved + start + "/" + kSettingsFileName + ":");
    EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
    EXPECT_FALSE(d.Closed());
    EXPECT_TRUE(d.Link().IsOpen());
    EXPECT_TRUE(d.Link().ReceiveThreadRunning());

    host.messageAnswer = kIdYes;
    EXPECT_TRUE(d.OnClose());
    EXPECT_TRUE(d.Closed());
    EXPECT_FALSE(d.Link().IsOpen());
    std::filesystem::create_directories(start); // for the fixture's clean-up
}

// With nobody to answer (a signal, the session ending) the failure is an error and the window closes.
TEST_F(DialogTest, UnattendedCloseReportsAnUnwritableSettingsFileAndCloses) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    test::TempDir elsewhere;
    std::filesystem::current_path(elsewhere.Path());
    const std::string start = d.StartDirectory();
    std::filesystem::remove_all(start);
    d.CloseUnattended();
    EXPECT_TRUE(d.OnClose());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Error);
    EXPECT_NE(host.messages[0].text.find(kMsgSettingsNotSaved + start + "/" + kSettingsFileName + ":\n"),
              std::string::npos);
    EXPECT_FALSE(d.Link().IsOpen());
    std::filesystem::create_directories(start); // for the fixture's clean-up
}

// A settings file that is there but cannot be read: the panel shows the defaults, the console says why at
// once (no box holds the start up), and the file is never written over.
TEST_F(DialogTest, UnreadableSettingsFileIsSaidInTheConsoleAndKept) {
    std::filesystem::create_directory(workDir.File(kSettingsFileName)); // neither readable nor replaceable
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    EXPECT_TRUE(host.messages.empty()) << host.Texts().front();
    const std::string text = d.Console().ReceiveText();
    EXPECT_NE(text.find(std::string(kMarkSettingsUnreadable) + workDir.File(kSettingsFileName) + ": "),
              std::string::npos)
        << text;
    EXPECT_TRUE(std::filesystem::is_directory(workDir.File(kSettingsFileName)));
}

TEST_F(DialogTest, SettingsSavedAtCloseComeBackAtTheNextStart) {
    test::WriteFile(workDir.File(kSettingsFileName), "[settings]\nsemimode=1\nfulliso=1\n");
    RegisterPorts();
    COstrelTerminalDlg& first = Start();
    first.panel.data.text = "TAG-0001";
    first.panel.semi.checked = false;
    first.OnClickedSemi();
    first.panel.dataFormat.Select(DataFormat::Iso11784);
    first.OnClickedFormatIso11784();
    first.panel.bluetooth.checked = false;
    first.OnClickedBluetooth();
    first.panel.carrierIdOffset.text = "04";
    const PanelState saved = first.panel;
    Close();
    dlg.reset();

    COstrelTerminalDlg& second = Start();
    EXPECT_TRUE(second.panel == saved);
}

} // namespace
} // namespace ostrel
