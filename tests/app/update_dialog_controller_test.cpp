// The update dialog's controller as both windows use it: the display a new file clears, the choices its
// buttons stand for, and when its window may close.
#include "app/download_progress_dlg.h"
#include "base/messages.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

class UpdateDialogController : public testing::Test {
  protected:
    test::TempDir dir_;
    test::RecordingHost host_;
    SerialLink serial_;
    AppProfile profile_{dir_.File("profile.conf")};
    CDownloadProgressBarDlg dlg_{host_, serial_, profile_};
};

TEST_F(UpdateDialogController, ANewFileClearsTheLastRunsStatusProgressAndTime) {
    dlg_.OnInitDialog();
    dlg_.OnDownloadProgress(100);
    dlg_.OnDownloadStatus(kStatusComplete);
    dlg_.m_staticElapsed.text = "00:42";
    const std::string file = dir_.File("reader_v3.hex");
    test::WriteFile(file, ":00000001FF\n");

    // A choice that does not take (the file cannot be opened) leaves the last run's report standing.
    host_.fileAnswers = {dir_.File("missing.hex")};
    dlg_.OnSelectUpdateFile();
    EXPECT_EQ(dlg_.m_strStatus, "Programming complete");
    EXPECT_EQ(dlg_.m_progressPos, 100);
    EXPECT_EQ(dlg_.m_staticPercent.text, "100 % ");

    host_.fileAnswers = {file};
    dlg_.OnSelectUpdateFile();
    EXPECT_EQ(dlg_.m_staticFileTitle.text, "reader_v3.hex");
    EXPECT_EQ(dlg_.m_strStatus, "");
    EXPECT_EQ(dlg_.m_progressPos, 0);
    EXPECT_EQ(dlg_.m_staticPercent.text, "00 %");
    EXPECT_EQ(dlg_.m_staticElapsed.text, "00:00");
}

TEST_F(UpdateDialogController, ChoicesAndTheirButtonsStandForEachOther) {
    dlg_.m_nConnection = kConnectionVrox;
    dlg_.m_nTargetProcessor = static_cast<int>(TargetProcessor::Stm32L452);
    dlg_.m_bBootloader = true;
    dlg_.ControlsFromChoices();
    EXPECT_TRUE(dlg_.m_radioVrox.checked);
    EXPECT_FALSE(dlg_.m_radioSerial.checked);
    EXPECT_TRUE(dlg_.m_radioL452.checked);
    EXPECT_FALSE(dlg_.m_radioF401.checked);
    EXPECT_TRUE(dlg_.m_checkBootloader.checked);

    dlg_.m_radioSerial.checked = true;
    dlg_.m_radioVrox.checked = false;
    dlg_.m_radioF401.checked = true;
    dlg_.m_radioL452.checked = false;
    dlg_.m_checkBootloader.checked = false;
    dlg_.ChoicesFromControls();
    EXPECT_EQ(dlg_.m_nConnection, kConnectionSerial);
    EXPECT_EQ(dlg_.m_nTargetProcessor, static_cast<int>(TargetProcessor::Stm32F401));
    EXPECT_FALSE(dlg_.m_bBootloader);
}

// The close box asks before it stops a running update; No keeps the update and the window.
TEST_F(UpdateDialogController, ClosingWhileAnUpdateRunsAsksFirst) {
    dlg_.OnInitDialog();
    dlg_.m_bUpdateRunning = true;
    host_.messageAnswer = kIdNo;
    EXPECT_FALSE(dlg_.OnCloseRequest());
    ASSERT_EQ(host_.Texts(), std::vector<std::string>{kMsgStopRunningUpdate});
    EXPECT_EQ(host_.messages[0].caption, kTitleUpdateDialog);
    EXPECT_TRUE(dlg_.UpdateRunning());
    EXPECT_FALSE(dlg_.EndResult().has_value());

    host_.messageAnswer = kIdYes;
    EXPECT_TRUE(dlg_.OnCloseRequest());
    EXPECT_FALSE(dlg_.UpdateRunning());
    EXPECT_EQ(dlg_.EndResult(), kIdCancel);

    // Idle, the window closes without a question, and a dialog that has ended is not ended again.
    host_.messages.clear();
    EXPECT_TRUE(dlg_.OnCloseRequest());
    EXPECT_TRUE(host_.messages.empty());
}

// A shutdown by signal asks nobody: a running update is cancelled and the window is due to close once
// the dialog is idle, not before.
TEST_F(UpdateDialogController, AShutdownClosesTheWindowOnceIdle) {
    dlg_.OnInitDialog();
    EXPECT_FALSE(dlg_.CloseDue());
    dlg_.CloseWhenIdle();
    dlg_.m_bUpdateRunning = true;
    EXPECT_FALSE(dlg_.CloseDue());

    dlg_.StopForShutdown();
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_FALSE(dlg_.UpdateRunning());
    EXPECT_TRUE(dlg_.CloseDue());
    EXPECT_EQ(dlg_.m_btnCancel.text, kTextClose);
}

} // namespace
} // namespace ostrel
