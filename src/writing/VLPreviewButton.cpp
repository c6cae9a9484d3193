/*
 * Switches between GTK's own button drawing and a hand-drawn pill, decided on each paint from the
 * active flag. The toggled and appearance signals merely queue a redraw, since the colours are
 * looked up while painting. A small stylesheet works alongside, because the checked background and
 * border are drawn outside snapshot_vfunc and cannot be suppressed there.
 */
#include "writing/VLPreviewButton.h"

#include "platform/Appearance.h"
#include "platform/NamedColors.h"
#include "timeline/RoundedRectPath.h"

#include <gdkmm/general.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/layout.h>

#include <cmath>

namespace vl {

namespace {

constexpr double kPillInset = 1;
constexpr double kPillCornerRadius = 18;

// While on, the theme's checked look (drawn before the button's own drawing) gives way to
// the pill.
constexpr const char* kOnStateStyle =
    "button.vesket-preview-button:checked { background: none; box-shadow: none; "
    "border-color: transparent; outline-color: transparent; }";

} // namespace

VLPreviewButton::VLPreviewButton(platform::Appearance& appearance)
    : Glib::ObjectBase("VLPreviewButton"), m_appearance(appearance)
{
    set_label("Preview");
    add_css_class("vesket-preview-button");
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kOnStateStyle);
    // Application priority ranks above the theme's, so these rules win over its checked look.
    get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    m_appearanceConnection = m_appearance.signalChanged().connect([this] { queue_draw(); });
    signal_toggled().connect([this] { queue_draw(); });
}

VLPreviewButton::~VLPreviewButton() = default;

Gdk::RGBA VLPreviewButton::selectedBackgroundColor()
{
    if (auto named = m_appearance.color("color_preview_button_background")) {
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
    // Covers the case where the state stays the same, when no toggled signal arrives to queue the
    // redraw.
    queue_draw();
}

void VLPreviewButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    // The whole button, its padding and border too: the content box alone is much smaller.
    graphene_rect_t bounds;
    // The order of the tests matters: bounds is uninitialised until the compute call succeeds, so
    // its size may be read only after that. Off, failed or empty all fall back to the stock
    // drawing.
    if (!get_active() ||
        !gtk_widget_compute_bounds(GTK_WIDGET(gobj()), GTK_WIDGET(gobj()), &bounds) ||
        bounds.size.width <= 0 || bounds.size.height <= 0) {
        Gtk::ToggleButton::snapshot_vfunc(snapshot);
        return;
    }
    // The origin can be negative, because coordinates start at the content box and the padding and
    // border lie outside it.
    const double x = bounds.origin.x;
    const double y = bounds.origin.y;
    const double width = bounds.size.width;
    const double height = bounds.size.height;
    // The theme's own drawing (and the label child) is skipped: the pill and its title are all.
    auto cr = snapshot->append_cairo(
        Gdk::Rectangle(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                       static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))));
    timeline::addRoundedRectangle(cr, x + kPillInset, y + kPillInset, width - 2 * kPillInset,
                                  height - 2 * kPillInset, kPillCornerRadius);
    Gdk::Cairo::set_source_rgba(cr, selectedBackgroundColor());
    cr->fill();

    auto layout = create_pango_layout(get_label());
    int textWidth = 0;
    int textHeight = 0;
    layout->get_pixel_size(textWidth, textHeight);
    Gdk::Cairo::set_source_rgba(cr, titleColor());
    // Half the spare room goes on each side: a title 40 wide on a button 100 wide starts 30 from
    // its left edge.
    cr->move_to(x + (width - textWidth) / 2.0, y + (height - textHeight) / 2.0);
    layout->show_in_cairo_context(cr);
}

} // namespace vl
