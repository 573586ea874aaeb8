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

namespace ostrel {
namespace {

using test::Baud9600;
using test::DialogTest;
using test::kPeerSettleMs;

TEST_F(DialogTest, RememberedPortPresentOpensWithItsStoredSettings) {
    RegisterPorts();
    WriteComSettings(profile, "OstrelB", Baud9600());
    COstrelTerminalDlg& d = Start();
    EXPECT_EQ(d.Ports().SelectedText(), "OstrelB");
    EXPECT_TRUE(d.Link().IsOpen());
    EXPECT_TRUE(d.Link().ReceiveThreadRunning());
    EXPECT_EQ(d.Link().Settings().BaudRate, 9600u);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(DialogTest, RememberedPortGoneOpensTheFirstWithDefaultSettings) {
    RegisterPorts();
    WriteComSettings(profile, "OstrelGone", Baud9600());
    COstrelTerminalDlg& d = Start();
    EXPECT_EQ(d.Ports().GetCurSel(), 0);
    EXPECT_EQ(d.Ports().SelectedText(), "OstrelA");
    EXPECT_TRUE(d.Link().IsOpen());
    EXPECT_EQ(d.Link().Settings(), ComSettings{});
    EXPECT_TRUE(host.messages.empty());
    // Said where the user looks, so that no command goes to the other port unknowingly.
    const std::string note = "OstrelGone, remembered, is not present: OstrelA opened instead";
    EXPECT_EQ(d.PortNote(), note);
    EXPECT_NE(d.Console().ReceiveText().find("--- " + note + " ---"), std::string::npos);
    // The note belongs to that port: a port the user picks has none.
    d.OnSelChangeComPort(d.Ports().FindStringExact("OstrelB"));
    EXPECT_EQ(d.Link().PortName(), "OstrelB");
    EXPECT_EQ(d.PortNote(), "");
}

TEST_F(DialogTest, NothingRememberedOpensTheFirstPort) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    EXPECT_EQ(d.Ports().SelectedText(), "OstrelA");
    EXPECT_TRUE(d.Link().IsOpen());
    EXPECT_TRUE(d.Link().SendToReader("X\r"));
    EXPECT_EQ(peerA.Read(1000, "\r"), "X\r");
}

TEST_F(DialogTest, OpenFailureGivesExactlyOneMessageAndAUsableWindow) {
    RegisterPorts();
    WriteComSettings(profile, "OstrelA", ComSettings{});
    auto holder = LocalSerialPort::Open(peerA.SlavePath()); // someone else has the port
    ASSERT_TRUE(holder.ok()) << holder.error().text;
    COstrelTerminalDlg& d = Start();
    ASSERT_EQ(host.messages.size(), 1u);
    // The box's first line stays as it was; the system's reason and the hint follow.
    const std::string& text = host.messages[0].text;
    EXPECT_EQ(text.substr(0, text.find('\n')), "Failed to open OstrelA");
    EXPECT_NE(text.find("\nDevice or resource busy\n"), std::string::npos) << text;
    // The holder is this test, which also holds the line's far end as a virtual reader does: the hint
    // names no program to close, only that the port is in use.
    EXPECT_NE(text.find(" is in use."), std::string::npos) << text;
    EXPECT_EQ(text.find(" is in use by " + std::to_string(::getpid())), std::string::npos) << text;
    EXPECT_EQ(host.messages[0].caption, "Error");
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Error);
    EXPECT_FALSE(d.Link().IsOpen());
    EXPECT_FALSE(d.Link().ReceiveThreadRunning());
    // The status bar keeps the reason until a port opens.
    EXPECT_EQ(d.LastOpenFailure(), "Device or resource busy");
    holder = Error{};
    d.OnSelChangeComPort(d.Ports().GetCurSel());
    EXPECT_TRUE(d.Link().IsOpen());
    EXPECT_EQ(d.LastOpenFailure(), "");
    Close(); // still closes cleanly and remembers the chosen port
    EXPECT_EQ(ReadComPortName(profile), "OstrelA");
}

TEST_F(DialogTest, NoPortOpensNothingAndRemembersNothing) {
    if (!ListSerialDevices().empty()) {
        GTEST_SKIP() << "this machine has serial devices of its own";
    }
    COstrelTerminalDlg& d = Start();
    EXPECT_EQ(d.Ports().GetCount(), 0);
    EXPECT_FALSE(d.Link().IsOpen());
    EXPECT_TRUE(host.messages.empty());
    Close();
    EXPECT_EQ(ReadComPortName(profile), "");
    EXPECT_EQ(SettingsValue("ton"), "03"); // the settings file is written all the same
}

// Every way of ending the window runs OnClose: the port and its settings go to the
// profile, the panel to the settings file in the start directory, wherever the process is now.
TEST_F(DialogTest, ConfigAppliesAtOnceAndIsRememberedAcrossARestart) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    host.portAnswer = Baud9600();
    d.OnConfigComPort();
    EXPECT_EQ(host.configuredPorts, std::vector<std::string>{"OstrelA"});
    ComSettings live;
    ASSERT_TRUE(d.Link().GetCommState(live));
    EXPECT_EQ(live.BaudRate, 9600u);
    Close();
    dlg.reset();
    EXPECT_EQ(Start().Link().Settings().BaudRate, 9600u);
}

TEST_F(DialogTest, SendCmdWritesTheLineAndShowsItsByteProtocol) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    std::vector<bool> views;
    d.SetConsoleView([&](bool receiveWindow) { views.push_back(receiveWindow); });
    d.commandText = "VER";
    EXPECT_TRUE(d.OnSendCmd());
    EXPECT_EQ(peerA.Read(1000, "\r"), "VER\r");
    EXPECT_EQ(d.Console().TransmitByteProtocol(), "5645520D");
    d.commandText.clear();
    EXPECT_TRUE(d.OnSendCmd());
    EXPECT_EQ(peerA.Read(1000, "\r"), "\r");
    EXPECT_EQ(d.Console().TransmitByteProtocol(), "0D");
    EXPECT_EQ(views, (std::vector<bool>{false, false}));
    EXPECT_TRUE(host.messages.empty());
}

// A reply can come back before the write call returns; its time must then count from the send, not
// from the line before it.
TEST_F(DialogTest, SendCmdStartsTheClockBeforeTheWrite) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    bool armed = true;
    std::string seenAtClockStart = "not read";
    d.Console().SetTickSource([&] {
        if (armed) {
            armed = false;
            // Bytes already written would be here; wait a little in case the terminal still carries them.
            seenAtClockStart = peerA.Read(kPeerSettleMs);
        }
        return 0u;
    });
    d.commandText = "VER";
    ASSERT_TRUE(d.OnSendCmd());
    EXPECT_EQ(seenAtClockStart, "");
    EXPECT_EQ(peerA.Read(1000, "\r"), "VER\r");
    d.Console().SetTickSource([] { return 0u; });
}

TEST_F(DialogTest, SendCmdWithoutAPortReportsAndKeepsTheTransmitLine) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    d.Console().SetTransmitByteProtocol("41");
    d.Link().StopReceiveThread();
    ASSERT_TRUE(d.Link().ClosePort());
    d.Link().SetPortAddress(LocalPortAddress(""));
    d.commandText = "VER";
    EXPECT_FALSE(d.OnSendCmd());
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"Interface error!\nnot connected"});
    EXPECT_EQ(d.Console().TransmitByteProtocol(), "41");
}

// Disconnect closes the port, but the port in use stays where a typed command goes: the send opens it
// again with its receive thread, so the reply is read, and no box is shown.
TEST_F(DialogTest, SendCmdAfterDisconnectOpensThePortInUseAgain) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    d.OnDisconnect();
    ASSERT_FALSE(d.Connected());
    d.commandText = "VER";
    EXPECT_TRUE(d.OnSendCmd());
    EXPECT_EQ(peerA.Read(1000, "\r"), "VER\r");
    EXPECT_TRUE(d.Link().IsOpen());
    EXPECT_TRUE(d.Link().ReceiveThreadRunning());
    EXPECT_EQ(d.Link().PortName(), "OstrelA");
    EXPECT_TRUE(host.messages.empty()) << host.Texts().front();
}

// "Break" on the port in use is marked in the console; without a port a box says why and the console
// shows no break.
TEST_F(DialogTest, BreakIsMarkedInTheConsoleAndWithoutAPortSaysWhy) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    ASSERT_TRUE(d.Link().IsOpen());
    d.OnSendBreak();
    EXPECT_TRUE(host.messages.empty()) << host.Texts().front();
    const std::string mark = std::string(kMarkBreakSent) + d.Link().PortName() + kMarkEnd;
    EXPECT_NE(d.Console().ReceiveText().find(mark), std::string::npos) << d.Console().ReceiveText();

    d.OnClearReceive();
    d.Link().StopReceiveThread();
    ASSERT_TRUE(d.Link().ClosePort());
    d.OnSendBreak();
    ASSERT_EQ(host.Texts().size(), 1u);
    EXPECT_EQ(host.Texts()[0].rfind(kMsgBreakNotSent, 0), 0u) << host.Texts()[0];
    EXPECT_EQ(d.Console().ReceiveText().find("break sent"), std::string::npos);
}

// U+010D would reach the line as CR and end the command early: a box says why, nothing is sent or
// shown as sent.
TEST_F(DialogTest, SendCmdRefusesACharacterOutsidePrintableAscii) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    d.Console().SetTransmitByteProtocol("41");
    d.commandText = "TON 05\u010DDL";
    EXPECT_FALSE(d.OnSendCmd());
    ASSERT_EQ(host.Texts().size(), 1u);
    EXPECT_NE(host.Texts()[0].find("character 7 is U+010D"), std::string::npos) << host.Texts()[0];
    EXPECT_EQ(d.Console().TransmitByteProtocol(), "41");
    EXPECT_EQ(peerA.Read(300), "");
}

// "new cal. value" with a temperature missing says so instead of doing nothing.
TEST_F(DialogTest, NewCalibrationValueWithoutTemperaturesSaysWhatIsMissing) {
    dlg = std::make_unique<COstrelTerminalDlg>(host, profile);
    dlg->panel.currentTemperature.text = "21.5";
    dlg->panel.newTemperature.text = " ";
    dlg->OnNewCalValue();
    ASSERT_EQ(host.Texts(), std::vector<std::string>{kMsgEnterTemperatures});
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Exclamation);
}

// "delete db" erases nothing without a Yes; the question names the records a listing showed.
TEST_F(DialogTest, DeleteDatabaseAsksFirst) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    host.messageAnswer = kIdNo;
    d.OnDeleteDb();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, kTitleDeleteDatabase);
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Question);
    EXPECT_EQ(peerA.Read(300), "") << "nothing is sent without a Yes";

    host.messageAnswer = kIdYes;
    std::string received;
    std::thread reader([&] {
        received = peerA.Read(3000, "\r");
        peerA.Write("OK\r\n");
    });
    d.OnDeleteDb();
    reader.join();
    EXPECT_EQ(received, "DL\r");
}

TEST_F(DialogTest, RepliesUpdateTheConsoleUnlessPaused) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    std::vector<bool> views;
    d.SetConsoleView([&](bool receiveWindow) { views.push_back(receiveWindow); });
    peerA.Write("OK\r\n");
    ASSERT_TRUE(d.Link().WaitForReply(2000));
    test::WaitUntil(1000, [&] { return host.RunPending() != 0; });
    ASSERT_FALSE(views.empty());
    EXPECT_TRUE(views.back());
    EXPECT_EQ(d.Console().ReceiveText(), "OK\r\n");

    d.OnPauseDisplay();
    EXPECT_TRUE(d.Console().DisplayPaused());
    views.clear();
    d.OnReceiveUpdate();
    EXPECT_EQ(views, std::vector<bool>{false}); // the receive window is left alone
    d.OnPauseDisplay();
    EXPECT_FALSE(d.Console().DisplayPaused());

    d.OnClearReceive();
    EXPECT_EQ(d.Console().ReceiveText(), "");
    EXPECT_EQ(views.back(), true);
    d.OnLogProcessingTime();
    EXPECT_TRUE(d.Console().LogProcessingTime());
    d.OnLogProcessingTime();
    EXPECT_FALSE(d.Console().LogProcessingTime());
}

// Control and non-ASCII bytes from the reader: the hex view and the receive byte protocol show every
// byte; the text view keeps the reader's line rule (a control byte clears what came before it) and
// marks what it dropped and where a long line was cut; what the operations read is the line alone.
TEST_F(DialogTest, EveryByteReceivedIsShown) {
    RegisterPorts();
    COstrelTerminalDlg& d = Start();
    peerA.Write(std::string("a\x07"
                            "b\0c\x1b"
                            "d\r\n",
                            9));
    ASSERT_TRUE(d.Link().WaitForReply(2000));
    EXPECT_EQ(d.Link().LastLine(), "d");
    const auto rows = d.HexLog().RowsFrom(0).rows;
    ASSERT_FALSE(rows.empty());
    // The reply's wait ends at its CR; the LF after it may still be on its way.
    EXPECT_EQ(rows.back().rfind("RX 61 07 62 00 63 1B 64 0D", 0), 0u) << rows.back();
    EXPECT_EQ(d.Console().ReceiveByteProtocol().rfind("61076200631B640D", 0), 0u)
        << d.Console().ReceiveByteProtocol();
    EXPECT_EQ(d.Console().ShownText(), "\xAB"
                                       "6 bytes dropped\xBB"
                                       "d\r\n");
    EXPECT_EQ(d.Console().ReceiveText(), "d\r\n");

    const std::string longLine(kMaxLineLength + 3, 'y');
    peerA.Write(longLine + "\r\n");
    test::WaitUntil(2000, [&] { return d.Console().ReceiveText().size() > 3; });
    EXPECT_EQ(d.Console().ShownText(), "\xAB"
                                       "6 bytes dropped\xBB"
                                       "d\r\n" +
                                           std::string(kMaxLineLength, 'y') +
                                           "\xAB+3 characters cut\xBB\r\n");
    EXPECT_EQ(d.Console().ReceiveText(), "d\r\n" + std::string(kMaxLineLength, 'y') + "\r\n");
}

TEST_F(DialogTest, StartupPortFromTheCommandLineWinsAndNeedNotBeListed) {
    RegisterPorts();
    WriteComSettings(profile, "OstrelA", Baud9600());
    dlg = std::make_unique<COstrelTerminalDlg>(host, profile);
    dlg->SetStartupPort(peerB.SlavePath());
    dlg->OnInitDialog();
    EXPECT_EQ(dlg->Ports().SelectedText(), peerB.SlavePath());
    EXPECT_TRUE(dlg->Link().IsOpen());
    EXPECT_EQ(dlg->Link().Settings().BaudRate, 19200u); // the remembered settings belong to OstrelA
    EXPECT_TRUE(host.messages.empty());
}

// A port named on the command line that is not there opens nothing else: the user said which port.
TEST_F(DialogTest, AbsentStartupPortOpensNoOtherPort) {
    RegisterPorts();
    dlg = std::make_unique<COstrelTerminalDlg>(host, profile);
    dlg->SetStartupPort("OstrelMissing");
    dlg->OnInitDialog();
    EXPECT_EQ(dlg->Ports().SelectedText(), "OstrelMissing");
    EXPECT_FALSE(dlg->Link().IsOpen());
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("OstrelMissing"), std::string::npos) << host.messages[0].text;
    EXPECT_EQ(dlg->PortNote(), "");
    EXPECT_EQ(peerA.Read(kPeerSettleMs), "");
}

// Leaving a numeric field: the controls are pulled, the message shown in the application box, and
// the corrected text pushed; a value in range is only reformatted.
TEST_F(DialogTest, LeavingANumericFieldShowsTheCorrectionsMessageThenTheCorrectedText) {
    dlg = std::make_unique<COstrelTerminalDlg>(host, profile);
    dlg->panel.ton.text = "99";
    dlg->ValidateSwitchOffTime();
    ASSERT_EQ(host.Texts(), std::vector<std::string>{kMsgSwitchOffRange});
    EXPECT_EQ(host.messages[0].caption, "Value corrected");
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(dlg->panel.ton.text, "20");
    EXPECT_EQ(host.pulls, 1);
    EXPECT_EQ(host.pushes, 1);

    host.messages.clear();
    dlg->panel.tor.text = "7";
    dlg->ValidateReadingTime();
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(dlg->panel.tor.text, "07");
    EXPECT_EQ(host.pulls, 2);
    EXPECT_EQ(host.pushes, 2);
}

} // namespace
} // namespace ostrel
