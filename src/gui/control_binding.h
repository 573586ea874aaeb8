// The one data exchange between the toolkit-neutral control models (panel/control.h) and Qt widgets:
// every view binds its models to its widgets once and then pushes (model to widgets) or pulls
// (widgets to model) all of them together.
#pragma once

#include "gui/qt_text.h"
#include "panel/control.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;

namespace ostrel {

class ControlBindings {
  public:
    // Where a bound button, check box, radio button, label or group frame gets its caption: from the
    // view that created it (the model's text is not used), or from the model's text on every push.
    // An edit field always shows and returns the model's text.
    enum class Caption { FromView, FromModel };

    // Binds control to widget: a QLineEdit (text both ways; maxLength > 0 limits typing, but a longer
    // text from the model is shown whole and may only shrink), a checkable QAbstractButton (checked
    // both ways), or any other widget (QLabel, QPushButton, QGroupBox: caption as chosen). Enabled and
    // visible are pushed for every widget. The control and widget must outlive the bindings' use.
    void Bind(Control& control, QWidget* widget, Caption caption = Caption::FromView, int maxLength = 0);
    // Binds a radio button of a group kept as one value (a Choice): enabled and visible from control as
    // above, checked pushed from isSelected, and a pull of the checked button calls select.
    void BindRadio(Control& control, QWidget* widget, std::function<bool()> isSelected,
                   std::function<void()> select);
    // Binds a list control to a combo box: entries, selection, enabled and visible pushed; the
    // selection pulled.
    void Bind(ListControl& list, QComboBox* combo);
    // widget is shown and hidden with control (a caption or hint beside it, or its frame). Does
    // nothing when control is not bound.
    void AddCompanion(const Control& control, QWidget* widget);

    // The widget bound to control; nullptr when there is none.
    QWidget* WidgetFor(const Control& control) const;

    // Copies every model into its widgets. Radio buttons of an exclusive group may all be cleared
    // while the states are set, so a group can show "none selected" when its models say so.
    void Push() const;
    // Copies every widget's user-editable state back into its model.
    void Pull() const;

  private:
    struct ControlBinding {
        Control* control;
        QPointer<QWidget> widget;
        Caption caption;
        int maxLength;
        std::vector<QPointer<QWidget>> companions;
        std::function<bool()> isSelected; // a radio button of a Choice: its checked state
        std::function<void()> select;
    };
    struct ListBinding {
        ListControl* list;
        QPointer<QComboBox> combo;
    };

    std::vector<ControlBinding> controls_;
    std::vector<ListBinding> lists_;
};

} // namespace ostrel
