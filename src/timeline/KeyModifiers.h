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

// What a key pressed in the timeline's table asks for; None leaves it to the list's own
// handling (arrow navigation, type-ahead).
enum class TableKeyCommand
{
    None,
    OpenSelectedItem,       // Return or Enter, with any modifiers
    FocusDetail,            // Right without modifiers
    MoveFromRememberedUp,   // Up without modifiers while no row is selected
    MoveFromRememberedDown, // Down likewise
    ShowContextMenu,        // Menu, or Shift+F10, while a row is selected
};

TableKeyCommand tableKeyCommand(guint keyval, Gdk::ModifierType state, bool hasSelectedRow);

} // namespace vl::timeline
