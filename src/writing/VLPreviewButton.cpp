#include "writing/VLPreviewButton.h"

#include "platform/Assets.h"
#include "platform/NamedColors.h"
#include "timeline/RoundedRectPath.h"

#include <gdkmm/general.h>
#include <gtkmm/snapshot.h>
#include <pangomm/layout.h>

namespace vl {

namespace {

constexpr double kPillInset = 1;
constexpr double kPillCornerRadius = 18;

} // namespace

VLPreviewButton::VLPreviewButton() : Glib::ObjectBase("VLPreviewButton")
{
    set_label("Preview");
    add_css_class("vesket-preview-button");
    m_appearanceConnection =
        platform::Assets::signalAppearanceChanged().connect([this] { queue_draw(); });
    signal_toggled().connect([this] { queue_draw(); });
}

VLPreviewButton::~VLPreviewButton() = default;

Gdk::RGBA VLPreviewButton::selectedBackgroundColor()
{
    if (auto named = platform::Assets::color("color_preview_button_background")) {
        return *named;
    }
    return Gdk::RGBA(0.92, 0.92, 0.92, 1.0);
}

Gdk::RGBA VLPreviewButton::titleColor()
{
    const platform::assets::ThemeColors theme = platform::assets::themeColors(*this);
    return is_sensitive() ? theme.foreground : theme.insensitiveForeground;
}

void VLPreviewButton::setState(bool on)
{
    if (get_active() != on) {
        set_active(on);
    }
    queue_draw();
}

void VLPreviewButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const int width = get_width();
    const int height = get_height();
    if (!get_active() || width <= 0 || height <= 0) {
        Gtk::ToggleButton::snapshot_vfunc(snapshot);
        return;
    }
    // The theme's own drawing (and the label child) is skipped: the pill and its title are all.
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, width, height));
    timeline::addRoundedRectangle(cr, kPillInset, kPillInset, width - 2 * kPillInset,
                                  height - 2 * kPillInset, kPillCornerRadius);
    Gdk::Cairo::set_source_rgba(cr, selectedBackgroundColor());
    cr->fill();

    auto layout = create_pango_layout(get_label());
    int textWidth = 0;
    int textHeight = 0;
    layout->get_pixel_size(textWidth, textHeight);
    Gdk::Cairo::set_source_rgba(cr, titleColor());
    cr->move_to((width - textWidth) / 2.0, (height - textHeight) / 2.0);
    layout->show_in_cairo_context(cr);
}

} // namespace vl
