/*
 * Maps a key press in the timeline's table to a command, from the key, its modifiers and whether a
 * row is selected. It only decides and changes nothing; None means the key has no command here.
 * Enter opens the item whatever the modifiers or selection, so the caller has to cope with no
 * selected row.
 */
#include "timeline/KeyModifiers.h"

#include <gdk/gdkkeysyms.h>

namespace vl::timeline {

TableKeyCommand tableKeyCommand(guint keyval, Gdk::ModifierType state, bool hasSelectedRow)
{
    const bool plain = isPlainKeyPress(state);
    // Masking with these five keeps Caps Lock and pressed mouse buttons from spoiling the
    // Shift+F10 test, while Ctrl+Shift+F10 still fails it.
    const auto allModifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                              Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK |
                              Gdk::ModifierType::META_MASK;
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return TableKeyCommand::OpenSelectedItem;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        return plain ? TableKeyCommand::FocusDetail : TableKeyCommand::None;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        // Up and Down give a command only when no row is selected, to resume from the remembered
        // place; otherwise the result is None.
        return plain && !hasSelectedRow ? TableKeyCommand::MoveFromRememberedUp
                                        : TableKeyCommand::None;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return plain && !hasSelectedRow ? TableKeyCommand::MoveFromRememberedDown
                                        : TableKeyCommand::None;
    case GDK_KEY_Menu:
        return plain && hasSelectedRow ? TableKeyCommand::ShowContextMenu : TableKeyCommand::None;
    case GDK_KEY_F10:
        return hasSelectedRow && (state & allModifiers) == Gdk::ModifierType::SHIFT_MASK
                   ? TableKeyCommand::ShowContextMenu
                   : TableKeyCommand::None;
    default:
        return TableKeyCommand::None;
    }
}

} // namespace vl::timeline
