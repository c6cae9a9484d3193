#include "app/DesktopServices.h"
#include "app/VLAppDelegate.h"
#include "platform/AppInfo.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/Services.h"
#include "standin/StandIn.h"
#include "support/MainLoopRunner.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/WebViewScript.h"
#include "timeline/VLSidebarTableView.h"

#include <giomm/menumodel.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/builder.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include "support/XInput.h"

namespace vl {
namespace {

using test::MainLoopRunner;

// The first widget under the root, the root itself included, that the test accepts.
Gtk::Widget* findWidget(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& accepts)
{
    if (accepts(root)) {
        return &root;
    }
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (Gtk::Widget* found = findWidget(*child, accepts)) {
            return found;
        }
    }
    return nullptr;
}

// The program as main() wires it, in a registered application with the menu's shortcuts and
// the application's actions, signed in to a stand-in of the service.
struct Program
{
    Program()
    {
        Gtk::init_gtkmm_internals();
        EXPECT_TRUE(standIn.start().ok());
        platform::setServiceBaseURLOverride(standIn.baseURL());
        EXPECT_TRUE(app->register_application());
        auto builder =
            Gtk::Builder::create_from_resource(platform::resourcePrefix() + "/ui/menus.ui");
        app::setAccelsFromMenu(*app, builder->get_object<Gio::MenuModel>("menubar"));
        Services services = fakes;
        services.transport = platform::makeSoupTransport(services.mainQueue);
        EXPECT_TRUE(fakes.tokenStore->saveToken(standIn.demoToken()).ok());
        delegate = std::make_shared<VLAppDelegate>(app::makeDesktopServices(app, services));
        delegate->installActions(*app);
        delegate->applicationDidFinishLaunching();
    }

    ~Program()
    {
        delegate->applicationWillTerminate();
        delegate.reset();
        MainLoopRunner::runUntilSettled();
        platform::setServiceBaseURLOverride(std::nullopt);
    }

    Gtk::Window* mainWindow() const
    {
        for (Gtk::Window* window : app->get_windows()) {
            if (window->get_title().raw() == "Vesket" && window->get_mapped()) {
                return window;
            }
        }
        return nullptr;
    }

    test::ScopedXdgHome xdg;
    standin::StandIn standIn;
    Glib::RefPtr<Gtk::Application> app = Gtk::Application::create(
        "org.vesket.DesktopServicesTests", Gio::Application::Flags::NON_UNIQUE);
    test::TestServices fakes{platform::makeGLibMainQueue()};
    std::shared_ptr<VLAppDelegate> delegate;
};

// Text selected in the reader with the mouse, the menu's Shift+Ctrl+H makes a highlight of it,
// as the header bar's button does.
TEST(DesktopServicesUITest, TheHighlightShortcutHighlightsWhatTheMouseSelected)
{
    Program program;
    Gtk::Window* window = nullptr;
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return (window = program.mainWindow()); }, 30));
    test::XInput input(*window);
    ASSERT_TRUE(input.available());
    auto* table = dynamic_cast<VLSidebarTableView*>(findWidget(
        *window, [](Gtk::Widget& w) { return dynamic_cast<VLSidebarTableView*>(&w) != nullptr; }));
    ASSERT_NE(table, nullptr);
    Gtk::Widget* pageWidget =
        findWidget(*window, [](Gtk::Widget& w) { return WEBKIT_IS_WEB_VIEW(w.gobj()); });
    ASSERT_NE(pageWidget, nullptr);
    auto* page = WEBKIT_WEB_VIEW(pageWidget->gobj());
    // The first sync has filled the list and the window has drawn it.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return program.standIn.requests("GET", "/feeds/v2/unread_entries.json").size() > 0 &&
                   table->rowViewForRow(0) && MainLoopRunner::runUntilSettled();
        },
        30));
    ASSERT_TRUE(input.click(*table->rowViewForRow(0)));
    ASSERT_TRUE(MainLoopRunner::runUntil([&] { return table->selectedRow() == 0; }, 10));

    // The first words of the post's own text (not its title), where they stand on the web view.
    const std::string words =
        "(() => { const w = document.createTreeWalker(document.getElementById('vesket-content'),"
        " NodeFilter.SHOW_TEXT);"
        " let t = null; while ((t = w.nextNode()) && t.textContent.trim().length < 20) {}"
        " if (!t) return ''; const r = document.createRange();"
        " const start = t.textContent.indexOf(t.textContent.trim());"
        " r.setStart(t, start); r.setEnd(t, start + 12); const b = r.getBoundingClientRect();"
        " return b.left + ' ' + b.right + ' ' + (b.top + b.height / 2); })()";
    double left = 0;
    double right = 0;
    double middle = 0;
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            auto place =
                webkit_web_view_is_loading(page) ? std::nullopt : test::evaluateScript(page, words);
            return place && sscanf(place->c_str(), "%lf %lf %lf", &left, &right, &middle) == 3;
        },
        30));
    ASSERT_TRUE(input.drag(*pageWidget, left + 1, middle, right - 1, middle));
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            return test::evaluateScript(page, "String(getSelection().toString().length > 0)") ==
                   "true";
        },
        10))
        << "the drag selected nothing";
    // What the header bar's button follows says the selection can be highlighted.
    ASSERT_TRUE(MainLoopRunner::runUntil(
        [&] {
            auto* actions = dynamic_cast<Gtk::ApplicationWindow*>(window);
            auto action = actions ? actions->lookup_action("highlightSelectedItem") : nullptr;
            return action && action->get_enabled();
        },
        10));

    const auto creates = [&] {
        const auto& log = program.standIn.requests();
        return std::count_if(log.begin(), log.end(), [](const auto& request) {
            return request.method == "POST" && request.route == "/feeds/{entryID}/highlights";
        });
    };
    ASSERT_EQ(creates(), 0);
    ASSERT_TRUE(input.press(XK_h, {XK_Shift_L, XK_Control_L}));
    EXPECT_TRUE(MainLoopRunner::runUntil([&] { return creates() == 1; }, 10))
        << "the shortcut made no highlight";
}

} // namespace
} // namespace vl
