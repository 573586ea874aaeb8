#include "app/download_progress_dlg.h"

#include "app/update_target.h"
#include "base/messages.h"
#include "platform/ticks.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace ostrel {

namespace {

const char* const kChannels[] = {"Channel 1", "Channel 2", "Channel 3", "Channel 4"};

// The worker's status codes worth a note of their own: its failures. The stages it passed have their
// own notes (UpdateStageText).
bool IsFailureStatus(int code) {
    return code == kStatusFailed || code == kStatusEraseFailed || code == kStatusVerifyFailed;
}

const char* OutcomeNote(UpdateOutcome outcome) {
    switch (outcome) {
    case UpdateOutcome::Complete:
        return "complete";
    case UpdateOutcome::Failed:
        return "failed";
    case UpdateOutcome::Cancelled:
        return "cancelled";
    case UpdateOutcome::NotStarted:
        return "the new firmware did not start";
    case UpdateOutcome::LineNotRestored:
        return "the port did not go back to the reader's rate";
    case UpdateOutcome::NoPortAccess:
    case UpdateOutcome::ConnectFailed:
    case UpdateOutcome::NoBootloaderCommunication:
        return "hand-over failed";
    default:
        return "refused";
    }
}

std::string CurrentDirectory() {
    std::error_code error;
    auto dir = std::filesystem::current_path(error);
    return error ? std::string() : dir.string();
}

} // namespace

CDownloadProgressBarDlg::CDownloadProgressBarDlg(DialogHost& host, SerialLink& link, AppProfile& profile)
    : host_(host), profile_(profile), serial_(link) {
    for (const uint32_t rate : kDownloadRates) {
        m_comboBaudrate.AddString(std::to_string(rate));
    }
    for (const char* channel : kChannels) {
        m_comboChannel.AddString(channel);
    }
    m_comboChannel.visible = false;
    m_dcb.BaudRate = 38400;
}

CDownloadProgressBarDlg::~CDownloadProgressBarDlg() {
    host_.KillTimer(kElapsedTimerId);
    runner_.RequestStop();
    runner_.Join();
    // Only now: the update thread copies this token for every message it posts.
    alive_.reset();
}

void CDownloadProgressBarDlg::PostToDialog(std::function<void()> fn) {
    std::weak_ptr<int> alive = alive_;
    host_.Post([alive, fn = std::move(fn)] {
        if (alive.lock()) {
            fn();
        }
    });
}

bool CDownloadProgressBarDlg::OnInitDialog() {
    m_progressPos = 0;
    host_.SetTimer(kElapsedTimerId, kElapsedTimerMs, [this] { OnTimer(kElapsedTimerId); });
    // The last firmware file (this window's or `ostrel flash`'s) is offered again while it can be read:
    // a technician updates reader after reader from one file, and a Cancel must not lose the choice.
    m_strFilePath.clear();
    m_staticFileTitle.text.clear();
    if (auto remembered = RememberedFirmwareFile(profile_)) {
        m_strFilePath = remembered->path;
        m_staticFileTitle.text = remembered->name;
    }
    m_btnUpdateReader.enabled = !m_strFilePath.empty();
    const int baud = m_comboBaudrate.FindStringExact(std::to_string(m_nDownloadBaudrate));
    m_comboBaudrate.SetCurSel(baud >= 0 ? baud : 0);
    m_comboChannel.SetCurSel(0);
    m_nConnection = kConnectionSerial;
    m_comboChannel.enabled = false;
    m_btnCancel.text = kTextClose;
    m_bBinary = false;
    host_.UpdateData(false);
    return true;
}

void CDownloadProgressBarDlg::OnTimer(int id) {
    if (id != kElapsedTimerId || !m_bElapsedTime) {
        return;
    }
    const uint32_t elapsed = GetTickCount32() - m_elapsedStart;
    m_staticElapsed.text = ElapsedTimeText(elapsed);
    host_.UpdateData(false);
}

void CDownloadProgressBarDlg::OnClose() {
    StopDownload();
    EndDialog(kIdCancel);
}

bool CDownloadProgressBarDlg::OnCloseRequest() {
    if (m_bUpdateRunning &&
        host_.MessageBox(kMsgStopRunningUpdate, kTitleUpdateDialog, MsgIcon::Question) != kIdYes) {
        return false;
    }
    if (!endResult_) {
        OnClose();
    }
    return true;
}

void CDownloadProgressBarDlg::StopForShutdown() {
    CloseWhenIdle();
    if (m_bUpdateRunning) {
        OnCancelClose();
    }
}

void CDownloadProgressBarDlg::OnDownloadProgress(int percent) {
    m_progressPos = std::clamp(percent, 0, 100);
    m_staticPercent.text = std::to_string(percent) + " % ";
    host_.UpdateData(false);
}

void CDownloadProgressBarDlg::OnDownloadStatus(int code) {
    if (auto text = DownloadStatusText(code)) {
        m_strStatus = *text;
    }
    host_.UpdateData(false);
}

void CDownloadProgressBarDlg::OnDownloadEnd(int code) {
    if (code != kDownloadEndCode) {
        return;
    }
    const std::optional<UpdateEnd> end = std::exchange(end_, std::nullopt);
    StopDownload();
    if (!end) {
        return;
    }
    NoteReaderState(end->reader);
    // A cancelled update's last status names the pass it stopped in; the line says how it ended instead.
    if (end->outcome == UpdateOutcome::Cancelled) {
        m_strStatus = kUpdateStatusCancelled;
    }
    // A reader left in its bootloader is said so with the end's message where there is one, else on the
    // status line, with how to finish it.
    std::string message = UpdateEndMessage(*end);
    // A refusal for the wrong processor is no dead end: the reader's own one is selected, and the
    // message names both and what to do.
    if (const auto named = TargetTheReaderNames(*end)) {
        m_nTargetProcessor = static_cast<int>(*named);
        message = WrongTargetGuidance(end->target, *named);
    }
    if (end->outcome != UpdateOutcome::Complete && end->reader == ReaderLeft::InBootloader) {
        std::string& where = message.empty() ? m_strStatus : message;
        where += "\n";
        where += kMsgReaderInBootloader;
    }
    host_.UpdateData(false);
    // Shown only now: while the worker ran, a message box here could have blocked the thread that
    // must answer its end.
    if (!message.empty()) {
        host_.ErrorBox(message);
    }
}

void CDownloadProgressBarDlg::OnSelectUpdateFile() {
    const std::string lastPath = profile_.GetProfileString(kProfileDownloadSection, kProfileDownloadPath);
    FileDialogRequest request;
    request.title = kTitleSelectUpdateFile;
    request.fileName = ".hex";
    request.filter = kFilterUpdateFiles;
    // Start where the last firmware file was; most updates take the next file from the same place.
    const std::string lastDir =
        lastPath.empty() ? std::string() : std::filesystem::path(lastPath).parent_path().string();
    request.startDirectory =
        !lastDir.empty() && std::filesystem::is_directory(lastDir) ? lastDir : CurrentDirectory();
    auto chosen = host_.ChooseFile(request);
    if (!chosen) {
        return;
    }
    // A file that cannot be opened changes nothing.
    auto firmware = CheckFirmwareFile(*chosen);
    if (!firmware) {
        return;
    }
    m_strFilePath = firmware->path;
    // The file is used all the same; only the next start would not offer it.
    if (auto remembered = RememberFirmwareFile(profile_, *firmware); !remembered) {
        host_.ErrorBox(kMsgFirmwareFileNotRemembered + profile_.Path() + ": " + remembered.error().text);
    }
    m_staticFileTitle.text = firmware->name;
    // The last run's status, progress and time belong to the file it ran with, not to this one.
    if (!m_bUpdateRunning) {
        ClearRunDisplay();
    }
    m_btnUpdateReader.enabled = !m_bUpdateRunning;
    host_.UpdateData(false);
}

void CDownloadProgressBarDlg::OnDownloadBaudrateChange() {
    if (m_comboBaudrate.GetCurSel() < 0 || m_comboBaudrate.GetCount() == 0) {
        return;
    }
    // Decimal digits up to the first other character, as the list's texts are plain numbers.
    m_nDownloadBaudrate = std::atoi(m_comboBaudrate.SelectedText().c_str());
}

void CDownloadProgressBarDlg::OnCancelClose() {
    if (!m_bUpdateRunning) {
        StopDownload();
        EndDialog(-1);
        return;
    }
    // The worker ends only after its current pass, which can take seconds: the line says so meanwhile.
    m_strStatus = kUpdateStatusCancelling;
    host_.UpdateData(false);
    host_.Refresh();
    StopDownload();
}

void CDownloadProgressBarDlg::OnSerial() {
    m_nConnection = kConnectionSerial;
    m_comboChannel.enabled = false;
    m_comboBaudrate.enabled = true;
    host_.UpdateData(false);
}

void CDownloadProgressBarDlg::OnVrox() {
    m_nConnection = kConnectionVrox;
    m_comboChannel.enabled = true;
    m_comboBaudrate.enabled = false;
    host_.UpdateData(false);
}

void CDownloadProgressBarDlg::OnStm32F401() {
    m_nTargetProcessor = static_cast<int>(TargetProcessor::Stm32F401);
}

void CDownloadProgressBarDlg::OnStm32L452() {
    m_nTargetProcessor = static_cast<int>(TargetProcessor::Stm32L452);
}

void CDownloadProgressBarDlg::StopDownload() {
    // The update ends after the worker's current pass (or the hand-over's step) and gives the line back;
    // this thread waits for that, never for a report, as the update thread only posts to it.
    runner_.RequestStop();
    runner_.Join();
    // The update has ended: where it left the reader counts even when the dialog closes before its
    // end message arrives.
    NoteReaderState(workerReader_.exchange(ReaderLeft::AsItWas));
    BackToIdle();
}

UpdateRequest CDownloadProgressBarDlg::RequestFromControls() const {
    UpdateRequest request;
    request.binaryWrites = m_bBinary;
    HandoverOptions& handover = request.handover;
    handover.applicationBaud = static_cast<uint32_t>(m_nAppBaudrate);
    handover.downloadBaud = static_cast<uint32_t>(m_nDownloadBaudrate);
    handover.target = static_cast<TargetProcessor>(m_nTargetProcessor);
    handover.bootloaderMode = m_bBootloader;
    handover.sent = sentHook_;
    handover.note = [this](const std::string& text) { Note(text); };
    if (m_nConnection == kConnectionVrox && m_comboChannel.GetCurSel() >= 0) {
        handover.vroxChannel = m_comboChannel.GetCurSel() + 1;
    }
    return request;
}

UpdateCallbacks CDownloadProgressBarDlg::SessionCallbacks() {
    UpdateCallbacks callbacks;
    // The hand-over runs on the update thread: what it shows goes to the dialog thread, ahead of the
    // worker's first report.
    callbacks.handingOver = [this] {
        PostToDialog([this] {
            m_progressPos = 0;
            m_staticPercent.text = kPercentAtStart;
            host_.SetTimer(kElapsedTimerId, kElapsedTimerMs, [this] { OnTimer(kElapsedTimerId); });
            host_.UpdateData(false);
        });
    };
    // On the update thread: the rate is the one this update was started with.
    callbacks.connected = [this, baud = m_nDownloadBaudrate](uint32_t connectedAtMs) {
        m_elapsedStart = connectedAtMs;
        m_bElapsedTime = true;
        Note("bootloader connected at " + std::to_string(baud) + " baud");
    };
    callbacks.progress = [this](int percent) {
        PostToDialog([this, percent] { OnDownloadProgress(percent); });
    };
    callbacks.status = [this](int code) {
        if (const auto text = DownloadStatusText(code); text && IsFailureStatus(code)) {
            Note(*text);
        }
        PostToDialog([this, code] { OnDownloadStatus(code); });
    };
    callbacks.stage = [this](const UpdateStage& stage) { Note(UpdateStageText(stage)); };
    // The end itself reaches the dialog once the line is back (OnRunEnded); here only what must not wait
    // for that: the clock stops, and a dialog closed meanwhile still learns where the reader is.
    callbacks.ended = [this](const UpdateEnd& end) {
        m_bElapsedTime = false;
        workerReader_ = end.reader;
        Note(std::string("update ended: ") + OutcomeNote(end.outcome) +
             (end.reader == ReaderLeft::InBootloader ? ", the reader waits in its bootloader" : ""));
    };
    return callbacks;
}

void CDownloadProgressBarDlg::OnRunEnded(const UpdateRun& done) {
    const HandoverResult& handover = done.handover;
    if (handover.identity.identified) {
        m_bBinary = handover.identity.binaryWrites;
    }
    if (handover.status == HandoverStatus::Ready) {
        m_dcb = handover.applicationLine;
        m_dcb.BaudRate = static_cast<uint32_t>(m_nDownloadBaudrate);
    }
    if (!done.lineGivenBack) {
        // The window's next send names the port's reason as well.
        Note("the port did not take its line settings back: " + done.lineGivenBack.error().text);
    }
    // With the target choice hidden the user could not pick the processor: the one the reader named is
    // taken, and the update runs again for it (the file checked anew for that processor's flash).
    if (!TargetChoiceShown() && !targetTaken_) {
        if (const auto named = TargetTheReaderNames(done.end)) {
            targetTaken_ = true;
            NoteReaderState(done.end.reader);
            m_nTargetProcessor = static_cast<int>(*named);
            m_strStatus = TargetTakenStatus(*named);
            Note(m_strStatus);
            host_.UpdateData(false);
            StartRun();
            return;
        }
    }
    end_ = done.end;
    OnDownloadEnd(kDownloadEndCode);
}

void CDownloadProgressBarDlg::OnUpdateReader() {
    host_.UpdateData(true);
    // A choice outside the table of processors falls back to the first.
    if (m_nTargetProcessor < 0 || static_cast<size_t>(m_nTargetProcessor) >= kProcessorCount) {
        m_nTargetProcessor = 0;
    }
    targetTaken_ = false;
    EnterRunning();
    OnDownloadBaudrateChange();
    StartRun();
}

void CDownloadProgressBarDlg::StartRun() {
    // The thread of an earlier update has returned (its end came, or StopDownload joined it).
    runner_.Join();
    const int run = ++run_;
    end_.reset();
    workerReader_ = ReaderLeft::AsItWas;

    UpdateRequest request = RequestFromControls();
    // The file is read and parsed once, here: the update uses this value, never the path again. A file
    // that cannot be read ends the update at once, through its one end.
    request.image = ReadFirmwareImage(m_strFilePath, m_bBootloader);
    // The update blocks for its whole run (the hand-over included): it runs on the update thread, and
    // its end is posted here once the line is back. The stop request of StopDownload stops it.
    runner_.Start([this, run, request = std::move(request),
                   callbacks = SessionCallbacks()](std::stop_token stop) mutable {
        UpdateRun done = RunUpdate(serial_, std::move(request), std::move(callbacks), std::move(stop));
        PostToDialog([this, run, done = std::move(done)] {
            if (run == run_) {
                OnRunEnded(done);
            }
        });
    });
}

void CDownloadProgressBarDlg::Note(const std::string& text) const {
    if (noteHook_) {
        noteHook_(text);
    }
}

void CDownloadProgressBarDlg::NoteReaderState(ReaderLeft left) {
    if (left != ReaderLeft::AsItWas) {
        readerState_ = left;
    }
}

void CDownloadProgressBarDlg::ChoicesFromControls() {
    m_nConnection = m_radioVrox.checked ? kConnectionVrox : kConnectionSerial;
    m_nTargetProcessor =
        static_cast<int>(m_radioL452.checked ? TargetProcessor::Stm32L452 : TargetProcessor::Stm32F401);
    m_bBootloader = m_checkBootloader.checked;
}

void CDownloadProgressBarDlg::ControlsFromChoices() {
    m_radioSerial.checked = m_nConnection == kConnectionSerial;
    m_radioVrox.checked = m_nConnection == kConnectionVrox;
    m_radioF401.checked = m_nTargetProcessor == static_cast<int>(TargetProcessor::Stm32F401);
    m_radioL452.checked = m_nTargetProcessor == static_cast<int>(TargetProcessor::Stm32L452);
    m_checkBootloader.checked = m_bBootloader;
}

void CDownloadProgressBarDlg::ClearRunDisplay() {
    m_strStatus.clear();
    m_progressPos = 0;
    m_staticPercent.text = kPercentAtStart;
    m_staticElapsed.text = kElapsedAtStart;
}

void CDownloadProgressBarDlg::EnterRunning() {
    for (Control* control :
         {&m_btnSelectFile, &m_btnUpdateReader, &m_radioSerial, &m_radioVrox, &m_radioF401}) {
        control->enabled = false;
    }
    m_comboBaudrate.enabled = false;
    m_comboChannel.enabled = false;
    m_bUpdateRunning = true;
    m_btnCancel.text = kTextCancel;
    host_.UpdateData(false);
}

void CDownloadProgressBarDlg::BackToIdle() {
    for (Control* control : {&m_btnSelectFile, &m_radioSerial, &m_radioVrox, &m_radioF401}) {
        control->enabled = true;
    }
    m_btnUpdateReader.enabled = !m_strFilePath.empty();
    m_comboBaudrate.enabled = true;
    m_comboChannel.enabled = true;
    m_bUpdateRunning = false;
    m_btnCancel.text = kTextClose;
    m_bElapsedTime = false;
    host_.UpdateData(false);
}

void CDownloadProgressBarDlg::EndDialog(int result) {
    host_.KillTimer(kElapsedTimerId);
    endResult_ = result;
    if (onEnd_) {
        onEnd_(result);
    }
}

} // namespace ostrel
