/*
 * Copies state both ways between control models and a dialog's child windows, matched by ID. Bind,
 * BindRadio and AddCompanion build the binding lists. Push writes text, check state, enabled and
 * visibility into the windows, and refills combo boxes only when their entries differ. Pull reads
 * edited text, checks and combo selections back into the models. Each binding is handled by the
 * window's actual class and button style found at run time, and Push and Pull skip IDs that have
 * no window.
 */
#include "win32gui/control_table.h"

#include "win32gui/win_text.h"

#include <algorithm>

namespace ostrel {

namespace {

enum class Kind { Edit, CheckOrRadio, Button, Combo, Other };

// KindOf reads the class name into a 32-character buffer and compares it ignoring case. Only check
// box, radio and three-state button styles count as CheckOrRadio. Other buttons, such as push
// buttons and group boxes, are Button and only get a caption. Any other class is Other.
Kind KindOf(HWND window) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (lstrcmpiW(name, L"Edit") == 0) {
        return Kind::Edit;
    }
    if (lstrcmpiW(name, L"ComboBox") == 0) {
        return Kind::Combo;
    }
    if (lstrcmpiW(name, L"Button") == 0) {
        const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
        const bool checkable = type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_AUTORADIOBUTTON ||
                               type == BS_RADIOBUTTON || type == BS_AUTO3STATE || type == BS_3STATE;
        return checkable ? Kind::CheckOrRadio : Kind::Button;
    }
    return Kind::Other;
}

void ShowState(HWND window, bool enabled, bool visible) {
    // Each state is changed only when it differs, so repeated Push calls send no redundant
    // messages.
    if ((IsWindowEnabled(window) != FALSE) != enabled) {
        EnableWindow(window, enabled);
    }
    // Reads the window's own WS_VISIBLE flag, so a control under a hidden parent still reports its
    // own setting.
    const bool shown = (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown != visible) {
        ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
    }
}

} // namespace

void ControlTable::Bind(Control& control, int id, Caption caption, int maxLength) {
    // Keeps a pointer, so the model must outlive the table. Binding one control twice adds two
    // entries; AddCompanion and IdOf use the first.
    controls_.push_back({&control, id, caption, maxLength, {}, {}, {}});
}

void ControlTable::BindRadio(Control& control, int id, std::function<bool()> isSelected,
                             std::function<void()> select) {
    // A radio keeps its resource caption and has no length limit. Its check state comes from
    // isSelected, not control.checked.
    controls_.push_back({&control, id, Caption::FromView, 0, {}, std::move(isSelected), std::move(select)});
}

void ControlTable::Bind(ListControl& list, int comboId) {
    lists_.push_back({&list, comboId});
}

// Does nothing when the control is unbound.
void ControlTable::AddCompanion(const Control& control, int id) {
    for (Binding& b : controls_) {
        if (b.control == &control) {
            b.companions.push_back(id);
            return;
        }
    }
}

int ControlTable::IdOf(const Control& control) const {
    for (const Binding& b : controls_) {
        if (b.control == &control) {
            return b.id;
        }
    }
    return 0;
}

void ControlTable::Push(HWND dialog) const {
    for (const Binding& b : controls_) {
        HWND window = GetDlgItem(dialog, b.id);
        if (window == nullptr) {
            continue;
        }
        switch (KindOf(window)) {
        case Kind::Edit: {
            const std::wstring text = Wide(b.control->text);
            // With a limit of 8 and a stored text of 12 characters, the limit is set to 12. A
            // maxLength of 0 leaves the edit's own limit.
            if (b.maxLength > 0) {
                // A text longer than the limit (from the settings file) is kept whole; it may shrink.
                SendMessageW(
                    window, EM_SETLIMITTEXT,
                    static_cast<WPARAM>(std::max<size_t>(static_cast<size_t>(b.maxLength), text.size())), 0);
            }
            SetWindowTextIfChanged(window, text);
            break;
        }
        case Kind::CheckOrRadio: {
            if (b.caption == Caption::FromModel) {
                SetWindowTextIfChanged(window, Wide(b.control->text));
            }
            // BindRadio bindings ask isSelected; plain check boxes use the model's checked flag.
            const bool checked = b.isSelected ? b.isSelected() : b.control->checked;
            SendMessageW(window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        }
        default:
            if (b.caption == Caption::FromModel) {
                SetWindowTextIfChanged(window, Wide(b.control->text));
            }
            break;
        }
        ShowState(window, b.control->enabled, b.control->visible);
        for (const int companion : b.companions) {
            if (HWND other = GetDlgItem(dialog, companion)) {
                // Companions keep their own enabled state and follow only the control's
                // visibility.
                ShowState(other, (IsWindowEnabled(other) != FALSE), b.control->visible);
            }
        }
    }
    for (const ListBinding& b : lists_) {
        HWND combo = GetDlgItem(dialog, b.id);
        if (combo == nullptr) {
            continue;
        }
        const ListControl& list = *b.list;
        // Counts are compared first, then each entry's text. If 3 entries are shown and the list
        // has the same 3 texts, the combo is left as it is.
        bool same = SendMessageW(combo, CB_GETCOUNT, 0, 0) == list.GetCount();
        for (int i = 0; same && i < list.GetCount(); ++i) {
            const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
            // The buffer holds the text plus its terminator. A negative length such as CB_ERR is
            // treated as 0.
            std::wstring shown(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(shown.data()));
            shown.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
            same = shown == Wide(list.DisplayText(i));
        }
        if (!same) {
            SendMessageW(combo, CB_RESETCONTENT, 0, 0);
            for (int i = 0; i < list.GetCount(); ++i) {
                SendMessageW(combo, CB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(Wide(list.DisplayText(i)).c_str()));
            }
        }
        // A selection of -1 clears the combo's selection.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(list.GetCurSel()), 0);
        ShowState(combo, list.enabled, list.visible);
    }
}

void ControlTable::Pull(HWND dialog) const {
    for (const Binding& b : controls_) {
        HWND window = GetDlgItem(dialog, b.id);
        if (window == nullptr) {
            continue;
        }
        switch (KindOf(window)) {
        case Kind::Edit: {
            // A field the user left alone keeps its bytes, whatever their encoding.
            const std::wstring text = WindowTextW(window);
            if (text != Wide(b.control->text)) {
                b.control->text = Narrow(text);
            }
            break;
        }
        case Kind::CheckOrRadio: {
            const bool checked = SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED;
            // Only the checked radio calls select, so unchecked buttons of the group leave the
            // Choice alone.
            if (!b.select) {
                b.control->checked = checked;
            } else if (checked) {
                b.select();
            }
            break;
        }
        default:
            break;
        }
    }
    for (const ListBinding& b : lists_) {
        if (HWND combo = GetDlgItem(dialog, b.id)) {
            const LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
            // CB_ERR becomes -1, meaning no selection.
            b.list->SetCurSel(selected == CB_ERR ? -1 : static_cast<int>(selected));
        }
    }
}

} // namespace ostrel
