// The "Update Reader" dialog, toolkit-neutral: the firmware file, the download baud rate and target, the
// update's progress, status and elapsed time. The controls' states live here; a host shows them.
// The dialog runs one update at a time on the main window's port, through the runner every front end
// uses (RunUpdate: the line borrowed, the update run, the line given back with its receive thread), on a
// thread of its own; it turns the update's reports and end, posted to the dialog thread, into its status
// line, progress and message boxes.
#pragma once

#include "base/worker_thread.h"
#include "panel/control.h"
#include "platform/app_profile.h"
#include "platform/com_settings.h"
#include "platform/host.h"
#include "serial/serial_link.h"
#include "update/firmware_file.h"
#include "update/update_run.h"
#include "update/update_session.h"
#include "update/update_texts.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The elapsed-time timer.
inline constexpr int kElapsedTimerId = 1234;
inline constexpr int kElapsedTimerMs = 1000;
// The worker's end message code that makes the dialog run StopDownload.
inline constexpr int kDownloadEndCode = 198;
// The dialog's caption, which its question before stopping an update carries too.
inline constexpr const char* kTitleUpdateDialog = "Update Reader";
// The percentage and the elapsed time before an update has run.
inline constexpr const char* kPercentAtStart = "00 %";
inline constexpr const char* kElapsedAtStart = "00:00";
// Connection choices.
inline constexpr int kConnectionSerial = 0;
inline constexpr int kConnectionVrox = 1;

class CDownloadProgressBarDlg {
  public:
    CDownloadProgressBarDlg(DialogHost& host, SerialLink& link, AppProfile& profile);
    CDownloadProgressBarDlg(const CDownloadProgressBarDlg&) = delete;
    CDownloadProgressBarDlg& operator=(const CDownloadProgressBarDlg&) = delete;
    // Stops a running update first (the line is given back before it returns).
    ~CDownloadProgressBarDlg();

    // --- handlers ---
    bool OnInitDialog();
    void OnTimer(int id);
    void OnClose();
    void OnDownloadProgress(int percent);
    void OnDownloadStatus(int code);
    void OnDownloadEnd(int code);
    void OnSelectUpdateFile();
    void OnDownloadBaudrateChange();
    void OnCancelClose();
    void OnSerial();
    void OnVrox();
    void OnStm32F401();
    void OnStm32L452();
    // "Update Reader": reads the file once and starts the update on the dialog's update thread (the
    // image check and the hand-over there, then the worker); returns at once. Its end is posted to the
    // dialog thread once the line has been given back: a file that cannot be used (unreadable, or refused
    // by the parser, with the line) and a reader whose VER names the other processor are refused with the
    // reason before "FLASH" is sent; a hand-over that fails says so (and when the reader waits in its
    // bootloader); either way the dialog returns to idle.
    void OnUpdateReader();
    // Ends a running update: the worker finishes its pass (a hand-over its step), the line is given back,
    // the update thread is joined and the controls come back. The end's report follows as posted.
    void StopDownload();

    // Where the update's traffic goes besides the link's lines: sent, each command line sent to the
    // application during the hand-over (CR, VER, FLASH) and VER after Start (then on the worker thread);
    // note, a line per stage (bootloader connected,
    // each status the worker reports, the blocks of the image, the end). Either may be empty; note is
    // called on the worker thread too.
    void SetTrafficHooks(std::function<void(const std::string&)> sent,
                         std::function<void(const std::string&)> note) {
        sentHook_ = std::move(sent);
        noteHook_ = std::move(note);
    }

    // The connection, target and bootloader choices are numbers and flags of the dialog; their buttons'
    // checked states stand for them. A view calls ChoicesFromControls after it pulled the controls and
    // ControlsFromChoices before it pushes them.
    void ChoicesFromControls();
    void ControlsFromChoices();

    // Closing the window (close box, Alt+F4, the main window closing): a running update is stopped only
    // when the user says Yes to kMsgStopRunningUpdate (after its current pass; the reader then waits in
    // its bootloader). False when the update is kept running: the window stays.
    bool OnCloseRequest();
    // A shutdown by signal, with nobody to answer: CloseWhenIdle, and a running update is stopped as by
    // "Cancel".
    void StopForShutdown();
    // The window closes as soon as no update runs (CloseDue); a running update goes on to its end.
    void CloseWhenIdle() { closeWhenIdle_ = true; }
    // A shutdown asked for the window to close and no update runs: the view closes it now.
    bool CloseDue() const { return closeWhenIdle_ && !m_bUpdateRunning; }

    // Whether the dialog shows its target choice (the STM32L452 button is hidden unless a host shows it).
    // Hidden, an update refused because the reader is another processor runs again, once, for the one
    // the reader names; shown, that one is preselected and the refusal says what to do.
    bool TargetChoiceShown() const { return m_radioL452.visible; }

    // The dialog has ended with this result (the host then closes its window).
    std::optional<int> EndResult() const { return endResult_; }
    void SetEndDialogHandler(std::function<void(int)> handler) { onEnd_ = std::move(handler); }
    bool UpdateRunning() const { return m_bUpdateRunning; }
    // Where the updates of this dialog left the reader: AsItWas until one moved it (to its bootloader
    // or to new firmware); an update refused before the hand-over keeps the earlier state.
    ReaderLeft ReaderState() const { return readerState_; }

    // --- members exchanged with the controls ---
    std::string m_strFilePath;
    int m_nDownloadBaudrate = static_cast<int>(kDefaultDownloadBaud);
    int m_nAppBaudrate = 38400;
    ComSettings m_dcb;
    int m_nTargetProcessor = 0;
    int m_nConnection = kConnectionSerial;
    bool m_bBootloader = false;
    bool m_bBinary = false;
    std::string m_strStatus;
    std::atomic<bool> m_bUpdateRunning{false};
    std::atomic<bool> m_bElapsedTime{false};
    std::atomic<uint32_t> m_elapsedStart{0};

    // --- controls ---
    Control m_btnSelectFile{"Select Update File"};
    Control m_staticFileTitle{"Datei.hex"};
    ListControl m_comboBaudrate;
    Control m_groupConnection{"Download Connection", false, true, false};
    Control m_radioSerial{"Serial", false, true, false};
    Control m_radioVrox{"Vrox", false, true, false};
    ListControl m_comboChannel;
    Control m_radioF401{ProcessorName(TargetProcessor::Stm32F401)};
    Control m_radioL452{ProcessorName(TargetProcessor::Stm32L452), false, true, false};
    Control m_checkBootloader{"Bootloader", false, false, false};
    int m_progressPos = 0;
    Control m_staticPercent{kPercentAtStart};
    Control m_staticElapsed{kElapsedAtStart};
    Control m_btnUpdateReader{"Update Reader"};
    Control m_btnCancel{kTextCancel};

  private:
    void EnterRunning();
    // Empties the status line, the progress bar, the percentage and the elapsed time.
    void ClearRunDisplay();
    // Reads the file and starts the update with the controls' choices (OnUpdateReader, and its second
    // run for the processor the reader named).
    void StartRun();
    // Passes text to the note hook, if any (any thread).
    void Note(const std::string& text) const;
    // Keeps where an update left the reader (see ReaderState).
    void NoteReaderState(ReaderLeft left);
    void BackToIdle();
    void EndDialog(int result);
    // Runs fn on the dialog thread unless the dialog has gone by then.
    void PostToDialog(std::function<void()> fn);
    UpdateRequest RequestFromControls() const;
    UpdateCallbacks SessionCallbacks();
    // On the dialog thread: the update of this dialog's run ended and the line is back.
    void OnRunEnded(const UpdateRun& done);

    DialogHost& host_;
    AppProfile& profile_;
    SerialLink& serial_;
    // This click of "Update Reader" has already run again for the processor the reader named: a second
    // refusal ends it, so that two answers that disagree never run it round.
    bool targetTaken_ = false;
    bool closeWhenIdle_ = false; // see CloseWhenIdle
    // Counts the updates started, so that the end of an earlier one never ends a later one.
    int run_ = 0;
    // How the running update ended; set on the dialog thread when its end arrives.
    std::optional<UpdateEnd> end_;
    ReaderLeft readerState_ = ReaderLeft::AsItWas;
    // Where the update's end left the reader, set on the update thread as it ends (AsItWas once taken).
    std::atomic<ReaderLeft> workerReader_{ReaderLeft::AsItWas};
    std::optional<int> endResult_;
    std::function<void(int)> onEnd_;
    std::function<void(const std::string&)> sentHook_;
    std::function<void(const std::string&)> noteHook_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // Runs RunUpdate for one update at a time; its stop request stops the update.
    WorkerThread runner_;
};

} // namespace ostrel
