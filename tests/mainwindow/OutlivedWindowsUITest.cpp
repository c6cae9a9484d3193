#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "platform/glib/ObjectPtr.h"
#include "podcast/MediaPlayer.h"
#include "support/MainLoopRunner.h"
#include "support/OutlivedWindows.h"

#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <webkit/webkit.h>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using test::MainLoopRunner;

// One kind of leak: what plants it (a window test's object kept past its window) and what
// lets it go again, so that the suite itself ends clean.
struct Leak
{
    std::string name;
    std::function<std::function<void()>()> plant;
};

std::vector<Leak> leaks()
{
    return {
        {"web view",
         [] {
             auto window = std::make_unique<Gtk::Window>();
             glib::ObjectPtr<WebKitWebView> view =
                 glib::refSink(WEBKIT_WEB_VIEW(webkit_web_view_new()));
             gtk_window_set_child(window->gobj(), GTK_WIDGET(view.get()));
             window->present();
             EXPECT_TRUE(MainLoopRunner::runUntil(
                 [&] { return gtk_widget_get_realized(GTK_WIDGET(view.get())); }, 10));
             window->destroy();
             window.reset();
             return std::function<void()>([view]() mutable { view.reset(); });
         }},
        {"web view",
         [] {
             // Made and kept, never shown: it is watched all the same.
             glib::ObjectPtr<WebKitWebView> view =
                 glib::refSink(WEBKIT_WEB_VIEW(webkit_web_view_new()));
             return std::function<void()>([view]() mutable { view.reset(); });
         }},
        {"Soup session",
         [] {
             auto transport = platform::makeSoupTransport(platform::makeGLibMainQueue());
             platform::HttpRequest request;
             // Nothing listens on the port: the request fails at once, the session stays.
             request.url = "http://127.0.0.1:9/";
             bool answered = false;
             transport->send(request,
                             [&answered](Result<platform::HttpResponse>) { answered = true; });
             EXPECT_TRUE(MainLoopRunner::runUntil([&] { return answered; }, 10));
             return std::function<void()>([transport]() mutable { transport.reset(); });
         }},
        {"playbin",
         [] {
             auto factory =
                 podcast::gstreamerPlayerFactory(platform::makeGLibMainQueue(), "fakesink");
             std::shared_ptr<podcast::MediaPlayer> player =
                 factory("file:///nonexistent/episode.mp3");
             return std::function<void()>([player]() mutable { player.reset(); });
         }},
    };
}

// The check that fails a window test names each kind of object kept past its window, and
// names nothing once the test lets go of it.
TEST(OutlivedWindowsUITest, NamesEachKindOfObjectKeptPastItsWindow)
{
    Gtk::init_gtkmm_internals();
    for (const Leak& leak : leaks()) {
        std::function<void()> release = leak.plant();
        const std::vector<std::string> alive = test::whatOutlivesWindows(1);
        EXPECT_EQ(std::count(alive.begin(), alive.end(), leak.name), 1)
            << leak.name << " went unnoticed; named: " << testing::PrintToString(alive);
        release();
        EXPECT_EQ(test::whatOutlivesWindows(10), std::vector<std::string>{})
            << leak.name << " was released";
    }
}

} // namespace
} // namespace vl
