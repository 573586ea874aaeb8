// The update dialog's own behaviour, through the recording host: what it shows when it opens, how it
// shows progress, status and time, the file choice with its profile entries, and the idle paths.
#include "app/download_progress_dlg.h"
#include "app/update_menu.h"
#include "serial/port_address.h"
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"
#include "support/ser2net_server.h"
#include "support/wait.h"
#include "update/fixed_rate_check.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The members are built in order: dir_ before the profile path inside it, and dlg_ last because it
// is constructed from the host, the serial link and the profile. dlg_ is therefore destroyed
// first. The serial link stays unopened unless a test opens it.
class DownloadDialogTest : public testing::Test {
  protected:
    test::TempDir dir_;
    test::RecordingHost host_;
    SerialLink serial_;
    AppProfile profile_{dir_.File("profile.conf")};
    CDownloadProgressBarDlg dlg_{host_, serial_, profile_};

    // The update runs on the dialog's update thread and posts its end: runs the posted work until the
    // dialog is idle again, and what the end posted.
    void RunUntilIdle() {
        // The update's end is posted to the host and runs only when the test pumps it, so each
        // check runs the pending work first. The limit, 20000 ms, is twice kWaitLimitMs.
        EXPECT_TRUE(test::WaitUntil(20000, [&] {
            host_.RunPending();
            return !dlg_.UpdateRunning();
        })) << "the update did not end";
        // Runs whatever was posted after UpdateRunning turned false, such as the message the end
        // shows.
        host_.RunPending();
    }
};

TEST_F(DownloadDialogTest, OpensIdleWith115200Selected) {
    ASSERT_TRUE(dlg_.OnInitDialog());
    // The entries come back in text order, so "115200" sits ahead of "19200". It is selected
    // without being the first by number.
    EXPECT_EQ(dlg_.m_comboBaudrate.Entries(),
              (std::vector<std::string>{"115200", "19200", "38400", "57600", "9600"}));
    EXPECT_EQ(dlg_.m_comboBaudrate.SelectedText(), "115200");
    EXPECT_EQ(dlg_.m_strStatus, "");
    EXPECT_EQ(dlg_.m_staticFileTitle.text, "");
    EXPECT_EQ(dlg_.m_staticPercent.text, "00 %");
    EXPECT_EQ(dlg_.m_staticElapsed.text, "00:00");
    EXPECT_EQ(dlg_.m_btnCancel.text, "Close");
    EXPECT_FALSE(dlg_.m_comboChannel.enabled);
    // Controls the dialog never shows stay hidden.
    EXPECT_FALSE(dlg_.m_radioL452.visible);
    EXPECT_FALSE(dlg_.m_checkBootloader.visible);
    EXPECT_FALSE(dlg_.m_radioVrox.visible);
    // Opening registers exactly one timer, the one for elapsed time.
    ASSERT_EQ(host_.timers.size(), 1u);
    EXPECT_EQ(host_.timers[0].first, kElapsedTimerId);
}

TEST_F(DownloadDialogTest, ShowsProgressStatusAndTime) {
    dlg_.OnInitDialog();
    dlg_.OnDownloadProgress(7);
    EXPECT_EQ(dlg_.m_progressPos, 7);
    // Progress shows as "7 % " with a trailing blank, unlike the "00 %" shown at open.
    EXPECT_EQ(dlg_.m_staticPercent.text, "7 % ");
    dlg_.OnDownloadStatus(kStatusProgramming);
    EXPECT_EQ(dlg_.m_strStatus, "Programming target...");
    // A status code the dialog has no text for leaves the previous status as it was. Zero shows
    // the waiting text.
    dlg_.OnDownloadStatus(12);
    EXPECT_EQ(dlg_.m_strStatus, "Programming target...");
    dlg_.OnDownloadStatus(kStatusVerifyFailed);
    EXPECT_EQ(dlg_.m_strStatus, "Verify failed");
    dlg_.OnDownloadStatus(0);
    EXPECT_EQ(dlg_.m_strStatus, "Waiting for target    ");

    // These pin the edges of ElapsedTimeText: 999 ms already shows one second while 998 ms still
    // shows none, and 59940 ms shows a full minute.
    EXPECT_EQ(ElapsedTimeText(0), "00:00");
    EXPECT_EQ(ElapsedTimeText(999), "00:01");
    EXPECT_EQ(ElapsedTimeText(59940), "01:00");
    EXPECT_EQ(ElapsedTimeText(998), "00:00");
}

TEST_F(DownloadDialogTest, BaudrateComesFromTheSelectedEntry) {
    dlg_.OnInitDialog();
    dlg_.m_comboBaudrate.SetCurSel(dlg_.m_comboBaudrate.FindStringExact("57600"));
    // The rate is read from the selected entry's text only when the change handler runs.
    dlg_.OnDownloadBaudrateChange();
    EXPECT_EQ(dlg_.m_nDownloadBaudrate, 57600);
}

TEST_F(DownloadDialogTest, ChosenFileIsRememberedAndNextDialogStartsInItsFolder) {
    dlg_.OnInitDialog();
    const std::string file = dir_.File("reader_v2.hex");
    test::WriteFile(file, ":00000001FF\n");
    // Each file request takes the next answer in turn. The second one names a file that does not
    // exist.
    host_.fileAnswers = {file, dir_.File("missing.hex")};
    dlg_.OnSelectUpdateFile();
    EXPECT_EQ(dlg_.m_strFilePath, file);
    EXPECT_EQ(dlg_.m_staticFileTitle.text, "reader_v2.hex");
    EXPECT_TRUE(dlg_.m_btnUpdateReader.enabled);
    // The profile keeps both the full path and the file name without its extension.
    EXPECT_EQ(profile_.GetProfileString(kProfileDownloadSection, kProfileDownloadPath), file);
    EXPECT_EQ(profile_.GetProfileString(kProfileDownloadSection, kProfileDownloadFile), "reader_v2");

    // A file that cannot be opened changes nothing.
    dlg_.OnSelectUpdateFile();
    EXPECT_EQ(dlg_.m_strFilePath, file);
    ASSERT_EQ(host_.fileRequests.size(), 2u);
    // The second request opens in the folder of the remembered file, and the failed choice shows
    // no message.
    EXPECT_EQ(host_.fileRequests[1].startDirectory, dir_.Path());
    EXPECT_TRUE(host_.messages.empty());
}

TEST_F(DownloadDialogTest, AFileThatCannotBeRememberedIsUsedAndTheFailureShown) {
    test::TempDir dir;
    // A directory where the profile file should be makes any profile write fail.
    std::filesystem::create_directories(dir.File("profile.conf")); // no profile can be written there
    AppProfile profile(dir.File("profile.conf"));
    CDownloadProgressBarDlg dlg(host_, serial_, profile);
    dlg.OnInitDialog();
    const std::string file = dir.File("reader_v2.hex");
    test::WriteFile(file, ":00000001FF\n");
    host_.fileAnswers = {file};
    dlg.OnSelectUpdateFile();
    EXPECT_EQ(dlg.m_strFilePath, file);
    ASSERT_EQ(host_.Texts().size(), 1u);
    // The message has to start with this text; the reason follows after ": ".
    EXPECT_EQ(host_.Texts()[0].rfind("The chosen firmware file could not be remembered in " +
                                         dir.File("profile.conf") + ": ",
                                     0),
              0u)
        << host_.Texts()[0];
}

TEST_F(DownloadDialogTest, UpdateWithoutFileSaysSoAndReturnsToIdle) {
    dlg_.OnInitDialog();
    dlg_.OnUpdateReader();
    RunUntilIdle();
    // With no file the update shows one error, with the caption "Error" and the error icon, and
    // posts the end that takes the dialog back to idle.
    ASSERT_EQ(host_.Texts(), std::vector<std::string>{"Can't open download file: no file selected"});
    EXPECT_EQ(host_.messages[0].caption, "Error");
    EXPECT_EQ(host_.messages[0].icon, MsgIcon::Error);
    EXPECT_FALSE(dlg_.UpdateRunning());
    EXPECT_EQ(dlg_.m_btnCancel.text, "Close");
    EXPECT_FALSE(dlg_.m_btnUpdateReader.enabled) << "no file: nothing to update with";
    EXPECT_TRUE(dlg_.m_btnSelectFile.enabled);
}

// The next dialog (after a Cancel, or the next start) offers the last file again while it can be read;
// "Update Reader" is enabled only with a file.
TEST_F(DownloadDialogTest, TheLastFileIsOfferedAgainWhileItCanBeRead) {
    dlg_.OnInitDialog();
    EXPECT_FALSE(dlg_.m_btnUpdateReader.enabled);
    const std::string file = dir_.File("reader_v2.hex");
    test::WriteFile(file, ":00000001FF\n");
    host_.fileAnswers = {file};
    dlg_.OnSelectUpdateFile();
    // Closing after a choice keeps it in the shared profile for the next dialog.
    dlg_.OnCancelClose();

    CDownloadProgressBarDlg next(host_, serial_, profile_);
    next.OnInitDialog();
    EXPECT_EQ(next.m_strFilePath, file);
    EXPECT_EQ(next.m_staticFileTitle.text, "reader_v2.hex");
    EXPECT_TRUE(next.m_btnUpdateReader.enabled);

    // Once the remembered file cannot be read, the next dialog opens with no file, and "Update
    // Reader" stays disabled.
    std::filesystem::remove(file);
    CDownloadProgressBarDlg gone(host_, serial_, profile_);
    gone.OnInitDialog();
    EXPECT_EQ(gone.m_strFilePath, "");
    EXPECT_EQ(gone.m_staticFileTitle.text, "");
    EXPECT_FALSE(gone.m_btnUpdateReader.enabled);
}

struct RefusedFileCase {
    const char* name;
    // The message expected to be shown. "PATH" in it stands in for the path that was tried.
    std::string content; // empty: a directory instead of a file
    std::string message;
};

class DownloadDialogRefusal : public DownloadDialogTest,
                              public testing::WithParamInterface<RefusedFileCase> {};

// A file the update cannot use is refused with its reason before a byte goes to the reader, and the
// dialog stays idle for the next try.
TEST_P(DownloadDialogRefusal, RefusesTheFileWithItsReasonAndSendsNothing) {
    const RefusedFileCase& c = GetParam();
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    // A real port on a pseudo-terminal means any byte the update sent would show in the peer's
    // read below.
    ASSERT_TRUE(serial_.OpenComPort(LocalPortAddress(peer.SlavePath())));
    serial_.StartReceiveThread();
    dlg_.OnInitDialog();
    std::string path = dir_.Path();
    // Empty content points the update at the temporary directory itself.
    if (!c.content.empty()) {
        path = dir_.File("image.hex");
        test::WriteFile(path, c.content);
    }
    dlg_.m_strFilePath = path;
    dlg_.OnUpdateReader();
    RunUntilIdle();
    std::string message = c.message;
    if (const size_t at = message.find("PATH"); at != std::string::npos) {
        message.replace(at, 4, path);
    }
    EXPECT_EQ(host_.Texts(), std::vector<std::string>{message});
    EXPECT_EQ(peer.Read(300), "");
    EXPECT_FALSE(dlg_.UpdateRunning());
    EXPECT_TRUE(dlg_.m_btnUpdateReader.enabled);
    EXPECT_EQ(dlg_.m_btnCancel.text, "Close");
    // The refusal leaves the application's receive thread running.
    EXPECT_TRUE(serial_.ReceiveThreadRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, DownloadDialogRefusal,
    testing::Values(
        RefusedFileCase{"Directory", "", "Can't open download file PATH: Is a directory"},
        RefusedFileCase{"LowerCase", ":020000040801f1\n:00000001FF\n",
                        "The firmware file cannot be used: format error at line 1"},
        RefusedFileCase{"NoEndRecord", ":020000040801F1\n:10000000000102030405060708090A0B0C0D0E0F78\n",
                        "The firmware file cannot be used: incomplete (no end-of-file record)"},
        RefusedFileCase{"NoStartRecordCrLines",
                        ":020000040801F1\r:10001000000102030405060708090A0B0C0D0E0F68\r:00000001FF\r",
                        "The firmware file cannot be used: no record at the start address at line 3"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DownloadDialogTest, CloseWhileIdleEndsTheDialog) {
    dlg_.OnInitDialog();
    int ended = 0;
    dlg_.SetEndDialogHandler([&](int result) { ended = result; });
    dlg_.OnCancelClose();
    // Closing while idle ends the dialog with -1, reported both by EndResult and to the end
    // handler.
    EXPECT_EQ(dlg_.EndResult(), -1);
    EXPECT_EQ(ended, -1);
}

// Without an open port the menu shows no dialog and starts no receive thread.
TEST(UpdateReaderMenu, DoesNothingWithoutOpenPort) {
    test::TempDir dir;
    test::RecordingHost host;
    SerialLink serial;
    AppProfile profile(dir.File("profile.conf"));
    bool shown = false;
    OnUpdateReaderMenu(serial, host, profile, [&](CDownloadProgressBarDlg&) { shown = true; });
    EXPECT_FALSE(shown);
    EXPECT_FALSE(serial.ReceiveThreadRunning());
}

// The window's update runs the same runner as `ostrel flash`: a raw TCP line at another rate than the
// download rate is refused before anything is sent, in the words `ostrel flash` prints.
TEST_F(DownloadDialogTest, RawTcpLineAtAnotherRateIsRefusedWithTheWordsOfFlash) {
    if (test::Ser2netServer::Program().empty()) {
        GTEST_SKIP() << test::Ser2netServer::kMissing;
    }
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    test::Ser2netServer server;
    std::string error;
    // The TCP server drives the pseudo-terminal at a fixed 38400. The serial settings are set to
    // that rate before the port is opened.
    ASSERT_TRUE(server.Start(peer.SlavePath(), 38400, false, &error)) << error;
    ComSettings line;
    line.BaudRate = 38400;
    serial_.SetSettings(line);
    const auto address = ParsePortAddress(server.Name());
    ASSERT_TRUE(address);
    ASSERT_TRUE(serial_.OpenComPort(*address));
    serial_.StartReceiveThread();
    dlg_.OnInitDialog();
    // The application runs at 38400 while the download rate stays at the 115200 selected at open.
    dlg_.m_nAppBaudrate = 38400;
    dlg_.m_strFilePath = dir_.File("image.hex");
    test::WriteFile(dlg_.m_strFilePath, test::HexImageText(6, 0xA1, 3));
    dlg_.OnUpdateReader();
    RunUntilIdle();

    // The expected text is built by the same refusal function from the same address, capabilities,
    // rates and option name.
    const auto refusal = FixedRateRefusal(*address, serial_.Capabilities(), 38400, 115200, "--download-baud");
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(host_.Texts(), std::vector<std::string>{Describe(*refusal)});
    EXPECT_EQ(peer.Read(300), "");
    EXPECT_FALSE(dlg_.UpdateRunning());
    // The refusal comes before anything is written, so nothing reaches the line and the reader is
    // reported as left as it was.
    EXPECT_EQ(dlg_.ReaderState(), ReaderLeft::AsItWas);
}

} // namespace
} // namespace ostrel
