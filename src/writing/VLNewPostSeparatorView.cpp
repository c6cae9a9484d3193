/*
 * Paints a thin horizontal rule and queues a repaint whenever the appearance signals a change. The
 * colour is looked up on each paint, so no stored value has to be refreshed.
 */
#include "writing/VLNewPostSeparatorView.h"

#include "platform/NamedColors.h"
#include "timeline/SidebarColors.h"

#include <gtkmm/snapshot.h>

namespace vl {

VLNewPostSeparatorView::VLNewPostSeparatorView(platform::Appearance& appearance)
    : Glib::ObjectBase("VLNewPostSeparatorView")
{
    // A width of -1 sets no minimum and leaves it to the layout.
    set_size_request(-1, 1);
    m_appearanceConnection = appearance.signalChanged().connect([this] { queue_draw(); });
}

VLNewPostSeparatorView::~VLNewPostSeparatorView() = default;

void VLNewPostSeparatorView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot)
{
    const int width = get_width();
    const int height = get_height();
    if (width > 0 && height > 0) {
        snapshot->append_color(timeline::separatorColor(platform::assets::themeColors(*this)),
                               Gdk::Rectangle(0, 0, width, height));
    }
}

} // namespace vl
