// What the main window is doing besides waiting for the user, the same for every window: a reader
// operation that holds the dialog thread (the window takes no input meanwhile), the update dialog that
// has borrowed the port, and a close asked for while the update dialog is shown, done once it has
// closed. The windows ask it before they act and tell it when something starts and ends.
#pragma once

namespace ostrel {

class WindowActivity {
  public:
    // Neither a reader operation runs nor the update dialog is shown: an operation, the update dialog
    // or a menu action may start.
    bool Idle() const { return !operation_ && !update_; }
    bool OperationRunning() const { return operation_; }
    bool UpdateShown() const { return update_; }

    // Runs operation as a reader operation when idle, and then afterwards (after the operation, while
    // the window still takes no input: dropping what was typed meanwhile). False when not idle.
    template <typename Operation, typename After> bool RunOperation(Operation&& operation, After&& after) {
        if (!Idle()) {
            return false;
        }
        operation_ = true;
        operation();
        after();
        operation_ = false;
        return true;
    }

    // The update dialog is about to be shown (Idle() first); false when it may not.
    bool BeginUpdate() {
        if (!Idle()) {
            return false;
        }
        update_ = true;
        return true;
    }
    // The update dialog has closed: true when the window is to close now (a close was asked for
    // meanwhile and the user let the update stop).
    bool EndUpdate() {
        update_ = false;
        const bool close = closeAfterUpdate_;
        closeAfterUpdate_ = false;
        return close;
    }

    enum class CloseStep {
        Close,      // nothing runs: run the close procedure
        Refuse,     // a reader operation runs: the window stays open
        StopUpdate, // the update dialog is shown: ask it to stop and close; CloseAfterUpdate on yes
    };
    // The user, "Exit", or the system asks the window to close.
    CloseStep RequestClose() const {
        if (update_) {
            return CloseStep::StopUpdate;
        }
        return operation_ ? CloseStep::Refuse : CloseStep::Close;
    }
    // The update dialog agreed to stop: the window closes when it has (EndUpdate).
    void CloseAfterUpdate() { closeAfterUpdate_ = true; }

  private:
    bool operation_ = false;
    bool update_ = false;
    bool closeAfterUpdate_ = false;
};

} // namespace ostrel
