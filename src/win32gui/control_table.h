// The data exchange of a Win32 dialog: each toolkit-neutral control model (panel/control.h) bound to
// the child window of the same meaning by its ID. Push shows the models (text, checked, enabled,
// visible) on the windows; Pull takes what the user changed back into the models.
#pragma once

#include "panel/choice.h"
#include "panel/control.h"
#include "win32gui/windows_lean.h"

#include <functional>
#include <vector>

namespace ostrel {

class ControlTable {
  public:
    // FromModel: the model's text is the window's caption (buttons and labels whose text changes);
    // FromView: the resource's caption stays. Edit fields always show the model's text.
    enum class Caption { FromView, FromModel };

    // maxLength > 0: typing stops there (a longer text from the settings file is shown whole).
    void Bind(Control& control, int id, Caption caption = Caption::FromView, int maxLength = 0);
    // A radio button of a group whose selection is one Choice.
    template <class E> void BindChoice(Choice<E>& choice, E button, Control& control, int id) {
        BindRadio(
            control, id, [&choice, button] { return choice.Is(button); },
            [&choice, button] { choice.Select(button); });
    }
    void BindRadio(Control& control, int id, std::function<bool()> isSelected, std::function<void()> select);
    void Bind(ListControl& list, int comboId);
    // Another window (a label, a frame) that is shown and hidden with control.
    void AddCompanion(const Control& control, int id);

    void Push(HWND dialog) const;
    void Pull(HWND dialog) const;
    // The ID bound to control; 0 when none.
    int IdOf(const Control& control) const;

  private:
    struct Binding {
        Control* control;
        int id;
        Caption caption;
        int maxLength;
        std::vector<int> companions;
        std::function<bool()> isSelected;
        std::function<void()> select;
    };
    struct ListBinding {
        ListControl* list;
        int id;
    };
    std::vector<Binding> controls_;
    std::vector<ListBinding> lists_;
};

} // namespace ostrel
