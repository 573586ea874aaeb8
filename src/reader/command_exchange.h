// One command exchange with the reader, shared by every reader operation: send the command line, wait
// for the reply line that follows it, take the reply from the link, show what was sent on the console
// and refresh the window.
#pragma once

#include "base/result.h"
#include "platform/host.h"
#include "reader/operation_console.h"
#include "reader/reply_waits.h"
#include "serial/serial_link.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class CommandExchange {
  public:
    CommandExchange(SerialLink& link, DialogHost& host, OperationConsole& console)
        : link_(link), host_(&host), console_(&console) {}
    // An exchange that shows nothing (a station's query): no console, no window to refresh.
    explicit CommandExchange(SerialLink& link) : link_(link) {}

    struct Request {
        std::string_view command;
        int timeoutMs = 0;
        // The failure's text when no reply comes; without it a time-out is an answer (an empty reply).
        std::optional<std::string> timeoutMessage;
        // Repaint and push the dialog's data after the exchange, so the window shows the reply while a
        // longer operation goes on.
        bool refresh = true;
        // The command puts the reader back as it was (tag programming's restore): it is sent even after
        // a stop request.
        bool evenWhenStopped = false;
        // The form of this command's reply; without it the reply table's (reader/reply_forms.h,
        // IsReplyTo). Lines of another form that arrive meanwhile (tag reads, the command's echo) are
        // passed over and the wait goes on.
        std::function<bool(std::string_view)> accepts{};
        // The failure's text when the time runs out after lines of another form only, the last of them
        // as the cause ("the reader replied ..."); without it that is a time-out as well.
        std::optional<std::string> wrongReplyMessage{};
    };

    // Sends the command and waits for the reply line. A loss of the port, before the send or during
    // the wait, ends it at once with the loss ("connection to PORT lost: CAUSE", step kStepPortLost).
    // After a time-out that fails, the exchange listens lateMs longer: a reply that comes then is named
    // in the failure ("the reader answered after N ms: it is slow, not absent") and is not left for the
    // next command. The reply is the line with CR and LF, or with CR
    // alone while the console's display is paused (the console's reply text has always looked so, and
    // the echo checks count on it); empty after a time-out that the request takes as an answer. Fails
    // when the send fails ("Interface error!" with the port's reason) or no reply comes in time and the
    // request has a timeoutMessage; the error's subject is the command (without its CR). Once a stop is
    // requested (SetStopRequest) nothing is sent, unless the request says evenWhenStopped: the failure is
    // kMsgStoppedBefore and the command (code ECANCELED). A command already sent is always waited for,
    // so the reader's reply never lands in the next operation.
    Result<std::string> Run(const Request& request);
    // Asked before each command: true once the program has been asked to end (a front end's signal
    // watch). Without it no stop is ever requested.
    void SetStopRequest(std::function<bool()> stopRequested) { stopRequested_ = std::move(stopRequested); }
    bool StopRequested() const { return stopRequested_ && stopRequested_(); }

    // How long a failed wait listens on for a late reply (ReplyWaits::lateMs by default).
    void SetLateWait(int lateMs) { lateMs_ = lateMs; }

    // "Failed to send at " + the port name: the usual time-out message.
    std::string FailedToSendMessage() const;
    // Repaints the window and pushes the dialog's data into the controls.
    void RefreshDisplay();
    // Called with each command line just before it is sent (command-line traffic output).
    void SetSendCallback(std::function<void(const std::string&)> callback) { onSend_ = std::move(callback); }

  private:
    void ShowTransmitted(std::string_view command);

    SerialLink& link_;
    DialogHost* host_ = nullptr;
    OperationConsole* console_ = nullptr;
    std::function<void(const std::string&)> onSend_;
    std::function<bool()> stopRequested_;
    int lateMs_ = kLateReplyWaitMs;
};

} // namespace ostrel
