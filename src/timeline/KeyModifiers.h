#pragma once

#include <gdkmm/enums.h>

namespace vl::timeline {

// A key pressed with none of Shift, Control, Alt, Super and Meta: the arrow keys that move the
// focus between the panes take only such presses.
inline bool isPlainKeyPress(Gdk::ModifierType state)
{
    const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                           Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                           Gdk::ModifierType::META_MASK;
    return (state & modifiers) == Gdk::ModifierType(0);
}

} // namespace vl::timeline
