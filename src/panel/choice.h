// A radio group's selection as one value: exactly one of the enum's buttons is selected, so a group with
// two buttons checked cannot be represented. Each button of a group keeps its own Control for its text,
// enabled and visible states; whether it is checked is the group's Choice alone.
#pragma once

namespace ostrel {

template <class E> struct Choice {
    E value{};

    // Whether button is the selected one (how a radio button shows its checked state).
    bool Is(E button) const { return value == button; }
    // Selects button; the group's other buttons are cleared by that alone.
    void Select(E button) { value = button; }

    bool operator==(const Choice&) const = default;
};

} // namespace ostrel
