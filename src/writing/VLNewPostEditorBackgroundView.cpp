/*
 * Paints a flat colour beneath a box's children and asks for a redraw when the preview flag or the
 * appearance changes. The colour is worked out afresh in each snapshot and never stored, so
 * queueing a redraw is enough to pick up a new theme.
 */
#include "writing/VLNewPostEditorBackgroundView.h"

#include "platform/Assets.h"
#include "platform/NamedColors.h"

#include <gtkmm/snapshot.h>

namespace vl {

VLNewPostEditorBackgroundView::VLNewPostEditorBackgroundView(Gtk::Orientation orientation,
                                                             platform::Appearance& appearance)
    : Glib::ObjectBase("VLNewPostEditorBackgroundView"), Gtk::Box(orientation, 0)
{
    m_appearanceConnection = appearance.signalChanged().connect([this] { queue_draw(); });
}

VLNewPostEditorBackgroundView::~VLNewPostEditorBackgroundView() = default;

void VLNewPostEditorBackgroundView::setUsesPreviewBackground(bool usesPreviewBackground)
{
    // Setting the value it already has queues no redraw.
    if (m_usesPreviewBackground != usesPreviewBackground) {
        m_usesPreviewBackground = usesPreviewBackground;
        queue_draw();
    }
}

Gdk::RGBA VLNewPostEditorBackgroundView::backgroundColor(Gtk::Widget& widget, bool preview)
{
    const platform::assets::ThemeColors theme = platform::assets::themeColors(widget);
    auto named = platform::Assets::color(
        preview ? "color_post_preview_background" : "color_post_editor_background", theme.dark());
    if (named) {
        return *named;
    }
    return preview ? theme.background : theme.viewBackground;
}

void VLNewPostEditorBackgroundView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const int width = get_width();
    const int height = get_height();
    // A view without an area skips the fill but still reaches the base class below.
    if (width > 0 && height > 0) {
        snapshot->append_color(backgroundColor(*this, m_usesPreviewBackground),
                               Gdk::Rectangle(0, 0, width, height));
    }
    // The base class draws the children, so it must come after the fill; the other way round the
    // opaque colour would cover them.
    Gtk::Box::snapshot_vfunc(snapshot);
}

} // namespace vl
