#pragma once

#include <algorithm>
#include <cairomm/context.h>
#include <cmath>

namespace vl::timeline {

// Adds a rectangle with rounded corners to the path; the radius is clamped to half a side.
inline void addRoundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y,
                                double width, double height, double radius)
{
    radius = std::min({radius, width / 2, height / 2});
    cr->begin_new_sub_path();
    cr->arc(x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cr->arc(x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cr->arc(x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cr->arc(x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cr->close_path();
}

} // namespace vl::timeline
