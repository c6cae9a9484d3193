#pragma once

#include <gdkmm/rgba.h>
#include <gtkmm/label.h>
#include <pangomm/attrlist.h>

#include <algorithm>
#include <optional>

namespace vl::timeline {

// Font size in pixels (the layout's points), weight and colour of a whole text, as attributes
// so the text itself stays plain. Without a colour the theme's is used.
inline Pango::AttrList textAttributes(double sizePixels, Pango::Weight weight,
                                      const std::optional<Gdk::RGBA>& color)
{
    auto channel = [](double value) {
        return static_cast<guint16>(std::clamp(value, 0.0, 1.0) * 65535.0);
    };
    Pango::AttrList attributes;
    auto size =
        Pango::Attribute::create_attr_size_absolute(static_cast<int>(sizePixels * PANGO_SCALE));
    attributes.insert(size);
    if (weight != Pango::Weight::NORMAL) {
        auto bold = Pango::Attribute::create_attr_weight(weight);
        attributes.insert(bold);
    }
    if (color) {
        auto foreground = Pango::Attribute::create_attr_foreground(
            channel(color->get_red()), channel(color->get_green()), channel(color->get_blue()));
        attributes.insert(foreground);
        // Pango reads an alpha of 0 as "not set".
        auto alpha = Pango::Attribute::create_attr_foreground_alpha(
            std::max<guint16>(1, channel(color->get_alpha())));
        attributes.insert(alpha);
    }
    return attributes;
}

inline void styleLabel(Gtk::Label& label, double sizePixels, Pango::Weight weight,
                       const std::optional<Gdk::RGBA>& color)
{
    Pango::AttrList attributes = textAttributes(sizePixels, weight, color);
    label.set_attributes(attributes);
}

} // namespace vl::timeline
