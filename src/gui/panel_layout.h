// The reader settings panel of the main window: two columns of group frames and the "serial output"
// strip, every control bound to its model in the dialog's panel state, and the numeric fields checked
// when the user leaves them.
#pragma once

#include "app/ostrel_terminal_dlg.h"
#include "gui/control_binding.h"

#include <QObject>
#include <functional>
#include <map>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace ostrel {

class PanelLayout : public QObject {
    Q_OBJECT
  public:
    using Operation = void (COstrelTerminalDlg::*)();
    // Runs a reader operation for a button of the panel (the window blocks input meanwhile).
    using OperationRunner = std::function<void(Operation)>;

    // The widgets are created on demand by the Build functions, as children of window.
    PanelLayout(COstrelTerminalDlg& dlg, QWidget* window, OperationRunner runOperation);

    // The parts, built once each, in this order so that the tab order runs down the columns.
    QWidget* BuildFirstColumn();
    QWidget* BuildSecondColumn();
    QWidget* BuildSerialOutput();

    // Data exchange of the panel: widgets into the panel state...
    void Pull() const;
    // ...and the panel state out to the widgets, the hidden groups' frames included.
    void Push() const;

    // The widget standing for a panel control (check box, radio button or edit field); nullptr if none.
    QWidget* WidgetFor(const Control& control) const;

    // Runs the check of the numeric field focus, as leaving it would: closing the window leaves the
    // field without a focus change. Does nothing for any other widget, while an operation runs or
    // after the dialog closed.
    void CheckFocusedField(const QObject* focus);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QCheckBox* AddCheck(Control& control, const QString& text, QWidget* parent);
    // A radio button of the panel's radio group choice: checked while choice is button, selecting it
    // when the user checks it.
    template <class E>
    QRadioButton* AddRadio(Choice<E>& choice, E button, Control& control, const QString& text,
                           QButtonGroup* group, QWidget* parent) {
        return AddRadio(
            control, text, group, parent, [&choice, button] { return choice.Is(button); },
            [&choice, button] { choice.Select(button); });
    }
    QRadioButton* AddRadio(Control& control, const QString& text, QButtonGroup* group, QWidget* parent,
                           std::function<bool()> isSelected, std::function<void()> select);
    QLineEdit* AddEdit(Control& control, QWidget* parent, int maxLength = 0);
    QLabel* Hint(const QString& text, QWidget* parent);
    void Companion(const Control& control, QWidget* widget);
    void ValidateOnFocusLoss(QLineEdit* edit, Operation handler);

    COstrelTerminalDlg& dlg_;
    QWidget* window_;
    OperationRunner runOperation_;
    ControlBindings bindings_;
    std::map<const QObject*, Operation> focusHandlers_;
    QGroupBox* semiBox_ = nullptr;
    QGroupBox* timeDateBox_ = nullptr;
    QGroupBox* databaseBox_ = nullptr;
    QGroupBox* calibrationBox_ = nullptr;
    bool validating_ = false;
};

} // namespace ostrel
