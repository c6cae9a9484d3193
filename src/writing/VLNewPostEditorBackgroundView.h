#pragma once

#include "platform/Appearance.h"
#include "platform/glib/ScopedConnection.h"

#include <gdkmm/rgba.h>
#include <gtkmm/box.h>

namespace vl {

// A composer's opaque background, behind the editor or the bottom bar: the named colour
// "color_post_editor_background", or "color_post_preview_background" while the preview shows.
// Main thread only.
class VLNewPostEditorBackgroundView : public Gtk::Box
{
public:
    // Redraws when the appearance, which outlives the view, changes.
    VLNewPostEditorBackgroundView(Gtk::Orientation orientation, platform::Appearance& appearance);
    ~VLNewPostEditorBackgroundView() override;

    void setUsesPreviewBackground(bool usesPreviewBackground);
    bool usesPreviewBackground() const { return m_usesPreviewBackground; }

    // The colour the composer paints for the editor or the preview, in the widget's appearance;
    // the theme's view background (editor) or window background (preview) without the asset.
    static Gdk::RGBA backgroundColor(Gtk::Widget& widget, bool preview);

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    bool m_usesPreviewBackground = false;
    glib::ScopedConnection m_appearanceConnection;
};

} // namespace vl
