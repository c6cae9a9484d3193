#include "mainwindow/MainHeaderBar.h"
#include "support/MainLoopRunner.h"
#include "support/TestWindow.h"

#include <gtkmm/init.h>
#include <gtkmm/settings.h>

#include <gtest/gtest.h>

namespace vl {
namespace {

using test::MainLoopRunner;

// The header bar's spinner, turning in a window that has nothing else to draw, has the window
// painted once for each step it turns, not for every frame the display could show; hidden, it
// stops turning.
TEST(NetworkingSpinnerWidgetUITest, TurningPaintsAFrameOnlyForEachStep)
{
    Gtk::init_gtkmm_internals();
    // The search field's cursor would have frames painted of its own.
    Gtk::Settings::get_default()->property_gtk_cursor_blink() = false;
    mainwindow::MainHeaderBar bar;
    auto window = test::presentInWindow(bar);
    ASSERT_TRUE(test::waitUntilMapped(bar));
    auto& spinner = bar.progressIndicator();
    EXPECT_FALSE(spinner.get_visible());
    ASSERT_TRUE(MainLoopRunner::runUntilSettled());

    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window->gobj()));
    ASSERT_NE(clock, nullptr);
    int frames = 0;
    auto onPaint = +[](GdkFrameClock*, gpointer data) { ++*static_cast<int*>(data); };
    const gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(onPaint), &frames);

    bar.setNetworkingIndicatorActive(true);
    EXPECT_TRUE(spinner.get_visible());
    EXPECT_TRUE(spinner.get_spinning());
    const int firstStep = spinner.steps();
    constexpr int kSteps = 10;
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return spinner.steps() >= firstStep + kSteps; }));
    // A frame for showing it, one for each step, and a spare for a step whose frame is due.
    EXPECT_LE(frames, kSteps + 2);
    EXPECT_GE(frames, kSteps / 2);

    const int framesShown = frames;
    bar.setNetworkingIndicatorActive(false);
    EXPECT_FALSE(spinner.get_visible());
    EXPECT_FALSE(spinner.get_spinning());
    // The bar lays itself out again without it.
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return frames > framesShown; }));
    const int stoppedAt = spinner.steps();
    EXPECT_TRUE(MainLoopRunner::holdsFor(
        [&] { return spinner.steps() == stoppedAt; },
        3.0 * mainwindow::NetworkingSpinnerWidget::kStepMilliseconds / 1000));

    g_signal_handler_disconnect(clock, handler);
    test::closeWindow(window);
}

} // namespace
} // namespace vl
