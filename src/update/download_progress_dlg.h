// The "Update Reader" dialog, toolkit-neutral: the firmware file, the download baud rate and target, the
// update's progress, status and elapsed time. The controls' states live here; a host shows them.
// The dialog borrows the main window's port for the update and owns the bootloader link's threads.
#pragma once

#include "platform/app_profile.h"
#include "platform/com_settings.h"
#include "platform/host.h"
#include "serial/serial_link.h"
#include "update/bootloader_link.h"
#include "update/download_thread.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One control as the host shows it.
struct DlgControl {
    std::string text;
    bool enabled = true;
    bool visible = true;
};

// A drop-down list that sorts its entries as text.
struct DlgComboBox {
    std::vector<std::string> entries;
    int selection = -1;
    bool enabled = true;
    bool visible = true;

    int AddString(const std::string& text);
    int FindStringExact(const std::string& text) const;
    std::string SelectedText() const;
    int GetCount() const { return static_cast<int>(entries.size()); }
};

// Profile section and keys of the last firmware file.
inline constexpr const char* kProfileDownloadSection = "Download_Settings";
inline constexpr const char* kProfileDownloadPath = "Download_Path";
inline constexpr const char* kProfileDownloadFile = "Download_File";
// The elapsed-time timer.
inline constexpr int kElapsedTimerId = 1234;
inline constexpr int kElapsedTimerMs = 1000;
// The worker's end message code that makes the dialog run StopDownload.
inline constexpr int kDownloadEndCode = 198;
// Connection choices.
inline constexpr int kConnectionSerial = 0;
inline constexpr int kConnectionVrox = 1;

// The status line's text for a worker status code; nothing for codes that leave it unchanged.
std::optional<std::string> DownloadStatusText(int code);
// The elapsed-time text for milliseconds since the bootloader answered.
std::string ElapsedTimeText(uint32_t elapsedMs);

class CDownloadProgressBarDlg {
  public:
    CDownloadProgressBarDlg(DialogHost& host, SerialLink& link, AppProfile& profile);
    CDownloadProgressBarDlg(const CDownloadProgressBarDlg&) = delete;
    CDownloadProgressBarDlg& operator=(const CDownloadProgressBarDlg&) = delete;
    // Stops a running update first.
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
    // "Update Reader": hands the reader over to its bootloader and starts the worker.
    void OnUpdateReader();
    // Ends a running update: the worker finishes its pass, both threads end, the controls come back.
    void StopDownload();

    // The dialog has ended with this result (the host then closes its window).
    std::optional<int> EndResult() const { return endResult_; }
    void SetEndDialogHandler(std::function<void(int)> handler) { onEnd_ = std::move(handler); }
    bool UpdateRunning() const { return m_bUpdateRunning; }
    BootloaderLink& Link() { return link_; }

    // --- members exchanged with the controls ---
    std::string m_strFilePath;
    int m_nDownloadBaudrate = 115200;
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
    DlgControl m_btnSelectFile{"Select Update File"};
    DlgControl m_staticFileTitle{"Datei.hex"};
    DlgComboBox m_comboBaudrate;
    DlgControl m_groupConnection{"Download Connection", true, false};
    DlgControl m_radioSerial{"Serial", true, false};
    DlgControl m_radioVrox{"Vrox", true, false};
    DlgComboBox m_comboChannel;
    DlgControl m_radioF401{"STM32F401"};
    DlgControl m_radioL452{"STM32L452", true, false};
    DlgControl m_checkBootloader{"Bootloader", false, false};
    int m_progressPos = 0;
    DlgControl m_staticPercent{"00 %"};
    DlgControl m_staticElapsed{"00:00"};
    DlgControl m_btnUpdateReader{"Update Reader"};
    DlgControl m_btnCancel{kTextCancel};

  private:
    void EnterRunning();
    void BackToIdle();
    void CloseFile() { file_.reset(); }
    void EndDialog(int result);
    // Runs fn on the dialog thread unless the dialog has gone by then.
    void PostToDialog(std::function<void()> fn);
    // The hand-over steps; false (after the message) when the update cannot go on.
    bool PreparePort();
    void HandOverToBootloader();
    bool ConnectBootloader();
    bool IdentifyBootloader();

    DialogHost& host_;
    SerialLink& serial_;
    AppProfile& profile_;
    BootloaderLink link_;
    DownloadWorker worker_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
    bool portErrorPending_ = false;
    std::optional<int> endResult_;
    std::function<void(int)> onEnd_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// "Update Ostrel Reader" in the main window: keeps the port's line settings, runs the dialog modally
// through runModal, then restores the line settings and restarts the main receive thread. Nothing
// happens without an open port.
void OnUpdateReaderMenu(SerialLink& link, DialogHost& host, AppProfile& profile,
                        const std::function<void(CDownloadProgressBarDlg&)>& runModal);

} // namespace ostrel
