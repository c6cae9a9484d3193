/*
 * Draws a themed icon turned by an angle that follows a step count, which a repeating timer moves
 * on. The timer runs while two conditions hold together, the spinning flag and the widget being
 * mapped; updateTimer weighs both after either has changed. Each step only raises the count and
 * queues a redraw, and the snapshot works out the angle from the count.
 */
#include "mainwindow/NetworkingSpinnerWidget.h"

#include "platform/glib/ObjectPtr.h"
#include "platform/glib/Timers.h"

#include <gtkmm/snapshot.h>

#include <gtk/gtk.h>

namespace vl::mainwindow {

namespace {

constexpr const char* kIconName = "process-working-symbolic";

} // namespace

NetworkingSpinnerWidget::NetworkingSpinnerWidget(int size)
    : Glib::ObjectBase("NetworkingSpinnerWidget"), m_size(size)
{
    // The -1 ends the list of properties, as the call takes a variable number of them.
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Loading",
                                   -1);
}

NetworkingSpinnerWidget::~NetworkingSpinnerWidget() = default;

void NetworkingSpinnerWidget::set_spinning(bool spinning)
{
    if (spinning == m_spinning) {
        return;
    }
    m_spinning = spinning;
    updateTimer();
    // Needed when stopping too: the next snapshot draws nothing, which takes the icon off the
    // screen.
    queue_draw();
}

void NetworkingSpinnerWidget::updateTimer()
{
    if (!m_spinning || !get_mapped()) {
        m_timer.cancel();
        return;
    }
    // Replacing a running timer would start its interval afresh and put off the next step.
    if (m_timer.isActive()) {
        return;
    }
    // 1000 / 20 gives a step every 50 ms; returning true keeps the timer repeating.
    m_timer = glib::timeout(kStepMilliseconds, [this] {
        ++m_steps;
        queue_draw();
        return true;
    });
}

void NetworkingSpinnerWidget::on_map()
{
    // The base handler comes first because it marks the widget as mapped; before it, updateTimer
    // would find get_mapped() false and start nothing.
    Gtk::Widget::on_map();
    updateTimer();
}

void NetworkingSpinnerWidget::on_unmap()
{
    // Cancelled directly, since the widget still counts as mapped until the base handler has run.
    m_timer.cancel();
    Gtk::Widget::on_unmap();
}

Gtk::SizeRequestMode NetworkingSpinnerWidget::get_request_mode_vfunc() const
{
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void NetworkingSpinnerWidget::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural,
                                            int& minimumBaseline, int& naturalBaseline) const
{
    minimum = natural = m_size;
    // -1 tells GTK that the widget has no baseline.
    minimumBaseline = naturalBaseline = -1;
}

void NetworkingSpinnerWidget::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    if (!m_spinning) {
        return;
    }
    GtkWidget* widget = gobj();
    // The lookup hands over a reference, so it is adopted and not counted again. Looking up at
    // each drawing follows a changed theme, scale or text direction.
    const auto icon = glib::ObjectPtr<GtkIconPaintable>::adopt(gtk_icon_theme_lookup_icon(
        gtk_icon_theme_get_for_display(gtk_widget_get_display(widget)), kIconName, nullptr, m_size,
        gtk_widget_get_scale_factor(widget), gtk_widget_get_direction(widget),
        static_cast<GtkIconLookupFlags>(0)));
    if (!icon) {
        return;
    }
    GdkRGBA color;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_get_color(gtk_widget_get_style_context(widget), &color);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The foreground, error, warning and success colours of a symbolic icon.
    const GdkRGBA colors[4] = {color, color, color, color};
    const auto width = static_cast<float>(get_width());
    const auto height = static_cast<float>(get_height());
    const auto size = static_cast<float>(m_size);
    GtkSnapshot* drawing = snapshot->gobj();
    gtk_snapshot_save(drawing);
    // The origin moves to the widget's centre, the drawing is rotated there, and then the origin
    // moves back by half the icon's size, so the icon turns about its own middle.
    graphene_point_t centre = GRAPHENE_POINT_INIT(width / 2, height / 2);
    gtk_snapshot_translate(drawing, &centre);
    // The remainder keeps the angle below a full turn: at step 25, 25 % 20 is 5, and 360 * 5 / 20
    // gives 90 degrees.
    gtk_snapshot_rotate(drawing, 360.0F * static_cast<float>(m_steps % kStepsPerTurn) /
                                     static_cast<float>(kStepsPerTurn));
    graphene_point_t corner = GRAPHENE_POINT_INIT(-size / 2, -size / 2);
    gtk_snapshot_translate(drawing, &corner);
    gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon.get()),
                                             GDK_SNAPSHOT(drawing), size, size, colors, 4);
    gtk_snapshot_restore(drawing);
}

} // namespace vl::mainwindow
