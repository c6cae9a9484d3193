#pragma once

#include "timeline/SidebarCellModel.h"

#include <gdkmm/texture.h>

#include <cstdint>

namespace Gtk {
class Widget;
}

namespace vl::timeline {

// What the timeline's table asks to draw its rows; the controller answers. Main thread only.
class SidebarRowSource
{
public:
    virtual ~SidebarRowSource() = default;

    virtual SidebarRowModel rowModelForRow(int64_t row) const = 0;
    // The avatar or site icon of a row (a fallback image while it loads); none for no image.
    virtual Glib::RefPtr<Gdk::Texture> avatarImageForRow(int64_t row) = 0;

    // A source may make and fill mention cells itself; by default the table's mention-cell
    // provider does, from the row model's mention.
    virtual Gtk::Widget* makeMentionCell() { return nullptr; }
    virtual void configureMentionCell(Gtk::Widget& /*cell*/, int64_t /*row*/) {}
};

} // namespace vl::timeline
