#include "support/MainLoopRunner.h"
#include "support/TestWindow.h"
#include "writing/TitleFieldSlide.h"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/init.h>

#include <cmath>
#include <gtest/gtest.h>

namespace vl {
namespace {

using test::MainLoopRunner;

// Shown, the slide maps its child at once, before any frame, so a field in it that takes the
// focus as the slide starts gets the keys typed straight after (GTK hands keys for a widget
// that is not mapped to nothing). Its height follows the fraction while the child keeps its
// own, the lower part in view.
TEST(TitleFieldSlideUITest, TheChildIsMappedFromTheStartAndKeepsItsHeight)
{
    Gtk::init_gtkmm_internals();
    Gtk::Box column(Gtk::Orientation::VERTICAL, 0);
    auto* area = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* field = Gtk::make_managed<Gtk::Entry>();
    field->set_size_request(200, 44);
    area->append(*field);
    auto* slide = Gtk::make_managed<writing::TitleFieldSlide>(*area);
    slide->set_visible(false);
    column.append(*slide);
    column.append(*Gtk::make_managed<Gtk::Entry>());
    auto window = test::presentInWindow(column, 300, 200);
    ASSERT_TRUE(test::waitUntilMapped(column));
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());

    slide->set_visible(true);
    EXPECT_TRUE(field->get_mapped());
    ASSERT_TRUE(field->grab_focus());
    // The entry keeps the focus on its text inside.
    EXPECT_TRUE(window->get_focus() && window->get_focus()->is_ancestor(*field));

    for (const double fraction : {0.0, 0.25, 1.0, 0.5}) {
        slide->setFraction(fraction);
        const int shown = static_cast<int>(std::ceil(44 * fraction));
        ASSERT_TRUE(MainLoopRunner::runUntil(
            [&] { return slide->get_height() == shown && area->get_height() == 44; }, 10))
            << fraction << ": the slide is " << slide->get_height() << " high";
        double x = 0;
        double y = 0;
        ASSERT_TRUE(area->translate_coordinates(*slide, 0, 0, x, y));
        EXPECT_EQ(y, shown - 44) << fraction;
        EXPECT_TRUE(field->get_mapped()) << fraction;
    }
    test::closeWindow(window);
}

} // namespace
} // namespace vl
