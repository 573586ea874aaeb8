// The hand-over from the reader application to its bootloader ("Update Reader"), and the main window's
// "Update Ostrel Reader" that lends the port to the update dialog and takes it back afterwards.
#include "base/messages.h"
#include "platform/ticks.h"
#include "update/download_progress_dlg.h"

#include <cstdio>
#include <string>

namespace ostrel {

namespace {

// Waits and pauses of the hand-over, in milliseconds.
constexpr int kProbeAttempts = 3;        // lone CRs sent to see whether the application answers
constexpr int kProbeWaitMs = 200;        // for the answer to a probe
constexpr int kVersionWaitMs = 500;      // for the answer to "VER"
constexpr int kFlashWaitMs = 1000;       // for the answer to "FLASH"
constexpr unsigned kSettleMs = 5;        // after a purge, before a command
constexpr unsigned kBeforeFlashMs = 100; // between "VER" and "FLASH"
constexpr unsigned kRestartMs = 1000;    // for the reader to restart into its bootloader
constexpr unsigned kChannelMs = 500;     // after the Vrox channel command
constexpr int kConnectAttempts = 32;     // Connect frames before giving up
constexpr int kConnectReplyMs = 100;     // for the ACK to one Connect
constexpr unsigned kConnectPauseMs = 50; // after each Connect
constexpr unsigned kConnectedMs = 100;   // after the ACK, before Identify
constexpr int kIdentifyWaitMs = 200;     // for the identification text

// Commands to the reader application.
constexpr const char* kCmdProbe = "\r";
constexpr const char* kCmdVersion = "VER\r";
constexpr const char* kCmdFlash = "FLASH\r";             // restart into the bootloader for an application
constexpr const char* kCmdFlashBootloader = "FLASH 1\r"; // the same, to replace the bootloader itself
// Marks in the identification text.
constexpr const char* kIdF401 = "F401";
constexpr const char* kIdL401 = "L401";
constexpr const char* kIdL452 = "L452";
constexpr const char* kIdBinaryWrite = "-BFH"; // the bootloader takes Write binary frames

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

void PurgeSerial(SerialLink& link) {
    if (SerialPort* port = link.Port()) {
        port->Purge();
    }
}

} // namespace

// Sends the Vrox channel command ("0FLASH" and the channel digit); no reply is awaited.
static void SendFlashChannelCommand(SerialLink& link, int channel) {
    link.SendToReader("0FLASH" + std::to_string(channel) + "\r");
    Sleep(kChannelMs);
}

void CDownloadProgressBarDlg::OnUpdateReader() {
    host_.UpdateData(true);
    m_nTargetProcessor = m_nTargetProcessor == 1 ? 1 : 0;
    EnterRunning();

    file_.reset(m_strFilePath.empty() ? nullptr : std::fopen(m_strFilePath.c_str(), "rb"));
    if (!file_) {
        host_.ErrorBox(kMsgCantOpenDownloadFile);
        BackToIdle();
        return;
    }
    OnDownloadBaudrateChange();
    m_progressPos = 0;
    m_staticPercent.text = "00 %";
    host_.SetTimer(kElapsedTimerId, kElapsedTimerMs, [this] { OnTimer(kElapsedTimerId); });
    host_.UpdateData(false);

    if (!PreparePort()) {
        host_.ErrorBox(kMsgNoPortAccess);
        CloseFile();
        BackToIdle();
        return;
    }
    HandOverToBootloader();

    m_dcb.BaudRate = static_cast<uint32_t>(m_nDownloadBaudrate);
    if (!serial_.SetCommState(m_dcb)) {
        host_.ErrorBox(kMsgNoPortAccess);
        CloseFile();
        BackToIdle();
        return;
    }
    if (serial_.ReceiveThreadRunning()) {
        serial_.StopReceiveThread();
    }
    link_.StartDownloadReadThread();
    link_.Purge();

    if (!ConnectBootloader() || !IdentifyBootloader()) {
        CloseFile();
        link_.StopDownloadReadThread();
        BackToIdle();
        return;
    }

    DownloadJob job;
    job.file = std::move(file_);
    job.bootloaderMode = m_bBootloader;
    job.target = static_cast<TargetProcessor>(m_nTargetProcessor);
    job.binaryWrite = m_bBinary;
    job.applicationLine = m_dcb;
    job.applicationLine.BaudRate = static_cast<uint32_t>(m_nAppBaudrate);

    DownloadReports reports;
    reports.progress = [this](int percent) {
        PostToDialog([this, percent] { OnDownloadProgress(percent); });
    };
    reports.status = [this](int code) { PostToDialog([this, code] { OnDownloadStatus(code); }); };
    reports.portError = [this] { PostToDialog([this] { portErrorPending_ = true; }); };
    reports.finished = [this] { m_bElapsedTime = false; };
    reports.end = [this] { PostToDialog([this] { OnDownloadEnd(kDownloadEndCode); }); };
    reports.setLine = [this](const ComSettings& line) { return serial_.SetCommState(line); };
    worker_.StartDownloadThread(std::move(job), std::move(reports));
}

bool CDownloadProgressBarDlg::PreparePort() {
    const std::string name = serial_.PortName();
    if (!serial_.IsOpen()) {
        serial_.OpenComPort(name);
    }
    ComSettings scratch;
    if (!serial_.GetCommState(scratch)) {
        serial_.ClosePort();
        serial_.OpenComPort(name);
    }
    if (!serial_.GetCommState(m_dcb)) {
        return false;
    }
    m_dcb.BaudRate = static_cast<uint32_t>(m_nAppBaudrate);
    if (!serial_.SetCommState(m_dcb)) {
        return false;
    }
    if (!serial_.ReceiveThreadRunning()) {
        serial_.StartReceiveThread();
    }
    PurgeSerial(serial_);
    return true;
}

void CDownloadProgressBarDlg::HandOverToBootloader() {
    // Replies of the application are only looked for, never judged: a reader that is already in its
    // bootloader answers none of this and the sequence goes straight on to Connect.
    if (m_nConnection == kConnectionVrox && m_comboChannel.selection >= 0) {
        SendFlashChannelCommand(serial_, m_comboChannel.selection + 1);
    }
    bool answered = false;
    for (int probe = 0; probe < kProbeAttempts && !answered; ++probe) {
        PurgeSerial(serial_);
        Sleep(kSettleMs);
        serial_.SendToReader(kCmdProbe);
        answered = serial_.WaitForReply(kProbeWaitMs);
    }
    if (!answered) {
        return;
    }
    PurgeSerial(serial_);
    Sleep(kSettleMs);
    serial_.SendToReader(kCmdVersion);
    if (!serial_.WaitForReply(kVersionWaitMs)) {
        return;
    }
    Sleep(kBeforeFlashMs);
    PurgeSerial(serial_);
    serial_.SendToReader(m_bBootloader ? kCmdFlashBootloader : kCmdFlash);
    if (serial_.WaitForReply(kFlashWaitMs)) {
        serial_.StopReceiveThread();
    }
    Sleep(kRestartMs);
}

bool CDownloadProgressBarDlg::ConnectBootloader() {
    bool connected = false;
    for (int attempt = 0; attempt < kConnectAttempts && !connected; ++attempt) {
        link_.Purge();
        link_.SendBootloaderCommand(kCmdConnect);
        connected = link_.WaitForBootloaderReply(kConnectReplyMs) == BootloaderReply::Ack;
        Sleep(kConnectPauseMs);
    }
    if (!connected) {
        host_.ErrorBox(kMsgFailedConnect);
        return false;
    }
    Sleep(kConnectedMs);
    m_elapsedStart = GetTickCount32();
    m_bElapsedTime = true;
    link_.Purge();
    return true;
}

bool CDownloadProgressBarDlg::IdentifyBootloader() {
    link_.SendBootloaderCommand(kCmdIdentify);
    switch (link_.WaitForBootloaderReply(kIdentifyWaitMs)) {
    case BootloaderReply::Nack:
        // The bootloader does not identify itself: no target check, write mode as it was.
        return true;
    case BootloaderReply::Data: {
        const std::string id = link_.IdentificationText();
        link_.ClearIdentification();
        const bool f401 = Contains(id, kIdF401) || Contains(id, kIdL401);
        const bool targetOk =
            m_nTargetProcessor == static_cast<int>(TargetProcessor::Stm32L452) ? Contains(id, kIdL452) : f401;
        m_bBinary = Contains(id, kIdBinaryWrite);
        if (!targetOk) {
            host_.ErrorBox(kMsgWrongTarget);
            return false;
        }
        return true;
    }
    case BootloaderReply::Ack:
    case BootloaderReply::Timeout:
    case BootloaderReply::Failed:
        host_.ErrorBox(kMsgNoBootloaderCommunication);
        return false;
    }
    return false;
}

void OnUpdateReaderMenu(SerialLink& link, DialogHost& host, AppProfile& profile,
                        const std::function<void(CDownloadProgressBarDlg&)>& runModal) {
    if (!link.IsOpen()) {
        return;
    }
    ComSettings kept;
    {
        CDownloadProgressBarDlg dialog(host, link, profile);
        if (link.GetCommState(kept)) {
            dialog.m_nAppBaudrate = static_cast<int>(kept.BaudRate);
        } else {
            kept = link.Settings();
        }
        runModal(dialog);
    }
    PurgeSerial(link);
    link.SetCommState(kept);
    if (!link.ReceiveThreadRunning()) {
        link.StartReceiveThread();
    }
}

} // namespace ostrel
