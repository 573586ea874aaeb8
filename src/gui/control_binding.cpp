#include "gui/control_binding.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <algorithm>

namespace ostrel {

namespace {

// Shows the model's text as a widget's caption.
void SetCaption(QWidget* widget, const QString& text) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        box->setTitle(text);
    }
}

void PushEdit(QLineEdit* edit, const QString& text, int maxLength) {
    // The limit stops typing; a longer text from the model is shown and kept whole.
    if (maxLength > 0) {
        edit->setMaxLength(std::max(maxLength, static_cast<int>(text.size())));
    }
    if (edit->text() != text) {
        edit->setText(text);
    }
}

// The combo box shows each entry's display text (its detail beside it) and keeps the entry's own text
// as the item's data.
bool SameEntries(const QComboBox* combo, const ListControl& list) {
    if (combo->count() != list.GetCount()) {
        return false;
    }
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) != FromStd(list.DisplayText(i)) ||
            combo->itemData(i).toString() != FromStd(list.Entries()[static_cast<size_t>(i)])) {
            return false;
        }
    }
    return true;
}

} // namespace

void ControlBindings::Bind(Control& control, QWidget* widget, Caption caption, int maxLength) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && maxLength > 0) {
        // A text longer than the limit may shrink but never grow again.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, maxLength](const QString& text) {
            edit->setMaxLength(std::max(maxLength, static_cast<int>(text.size())));
        });
    }
    controls_.push_back({&control, widget, caption, maxLength, {}, {}, {}});
}

void ControlBindings::BindRadio(Control& control, QWidget* widget, std::function<bool()> isSelected,
                                std::function<void()> select) {
    controls_.push_back(
        {&control, widget, Caption::FromView, 0, {}, std::move(isSelected), std::move(select)});
}

void ControlBindings::Bind(ListControl& list, QComboBox* combo) {
    lists_.push_back({&list, combo});
}

void ControlBindings::AddCompanion(const Control& control, QWidget* widget) {
    for (ControlBinding& b : controls_) {
        if (b.control == &control) {
            b.companions.emplace_back(widget);
            return;
        }
    }
}

QWidget* ControlBindings::WidgetFor(const Control& control) const {
    for (const ControlBinding& b : controls_) {
        if (b.control == &control) {
            return b.widget;
        }
    }
    return nullptr;
}

void ControlBindings::Push() const {
    // An exclusive group cannot show "none selected"; lift the rule while the states are set.
    std::vector<QButtonGroup*> lifted;
    for (const ControlBinding& b : controls_) {
        auto* button = qobject_cast<QAbstractButton*>(b.widget.data());
        QButtonGroup* group = button ? button->group() : nullptr;
        if (group && group->exclusive() && std::find(lifted.begin(), lifted.end(), group) == lifted.end()) {
            group->setExclusive(false);
            lifted.push_back(group);
        }
    }
    for (const ControlBinding& b : controls_) {
        QWidget* widget = b.widget;
        if (!widget) {
            continue;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            PushEdit(edit, FromStd(b.control->text), b.maxLength);
        } else {
            if (b.caption == Caption::FromModel) {
                SetCaption(widget, FromStd(b.control->text));
            }
            if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
                button->setChecked(b.isSelected ? b.isSelected() : b.control->checked);
            }
        }
        widget->setEnabled(b.control->enabled);
        widget->setVisible(b.control->visible);
        for (const QPointer<QWidget>& companion : b.companions) {
            if (companion) {
                companion->setVisible(b.control->visible);
            }
        }
    }
    for (QButtonGroup* group : lifted) {
        group->setExclusive(true);
    }
    for (const ListBinding& b : lists_) {
        QComboBox* combo = b.combo;
        if (!combo) {
            continue;
        }
        // Setting the list ourselves is not the user choosing: no notification goes out.
        const QSignalBlocker block(combo);
        if (!SameEntries(combo, *b.list)) {
            combo->clear();
            for (int i = 0; i < b.list->GetCount(); ++i) {
                combo->addItem(FromStd(b.list->DisplayText(i)),
                               FromStd(b.list->Entries()[static_cast<size_t>(i)]));
            }
        }
        combo->setCurrentIndex(b.list->GetCurSel());
        combo->setEnabled(b.list->enabled);
        combo->setVisible(b.list->visible);
    }
}

void ControlBindings::Pull() const {
    for (const ControlBinding& b : controls_) {
        QWidget* widget = b.widget;
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // A field the user left alone keeps its bytes: text that is not UTF-8 (a value a Windows
            // editor wrote in Latin-1) shows with replacement characters and must not come back as them.
            if (edit->text() != FromStd(b.control->text)) {
                b.control->text = ToStd(edit->text());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
            if (!b.select) {
                b.control->checked = button->isChecked();
            } else if (button->isChecked()) {
                b.select();
            }
        }
    }
    for (const ListBinding& b : lists_) {
        if (b.combo) {
            b.list->SetCurSel(b.combo->currentIndex());
        }
    }
}

} // namespace ostrel
