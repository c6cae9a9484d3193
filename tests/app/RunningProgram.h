#pragma once

#include "app/DesktopServices.h"
#include "app/VLAppDelegate.h"
#include "platform/AppInfo.h"
#include "platform/ApplicationWindows.h"
#include "platform/HttpTransport.h"
#include "platform/MainQueue.h"
#include "service/Services.h"
#include "standin/StandIn.h"
#include "support/MainLoopRunner.h"
#include "support/OutlivedWindows.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/TestWindow.h"
#include "timeline/VLSidebarTableView.h"
#include "writing/ComposerWindow.h"
#include "writing/EditorWebView.h"
#include "writing/VLNewPostController.h"

#include <giomm/menumodel.h>
#include <gtkmm/application.h>
#include <gtkmm/builder.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include <webkit/webkit.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Last: Xlib's macros (None, True, Bool) would break the headers above.
#include "support/XInput.h"

namespace vl::test {

// The program as main() wires it, in a registered application with the menu's shortcuts and
// the application's actions, signed in to a stand-in of the service.
struct RunningProgram
{
    RunningProgram()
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
        auto appServices = app::makeDesktopServices(app, services);
        // The test program does not end: it counts what would have ended it.
        appServices.quit = [this] { ++quits; };
        delegate = std::make_shared<VLAppDelegate>(std::move(appServices));
        app::connectToApplication(*app, delegate);
        delegate->applicationDidFinishLaunching();
    }

    ~RunningProgram()
    {
        delegate->applicationWillTerminate();
        delegate.reset();
        test::MainLoopRunner::runUntilSettled();
        platform::setServiceBaseURLOverride(std::nullopt);
    }

    Gtk::Window* mainWindow() const
    {
        for (Gtk::Window* shown : app->get_windows()) {
            if (shown->get_title().raw() == "Vesket" && shown->get_mapped()) {
                return shown;
            }
        }
        return nullptr;
    }

    // Waits for the main window and finds its timeline table.
    bool waitForWindow()
    {
        if (!test::MainLoopRunner::runUntil([&] { return (window = mainWindow()); }, 30)) {
            return false;
        }
        table = dynamic_cast<VLSidebarTableView*>(findWidget(*window, [](Gtk::Widget& w) {
            return dynamic_cast<VLSidebarTableView*>(&w) != nullptr;
        }));
        return table != nullptr;
    }

    // The reader's web view, which the reader makes when it first shows a page; null before.
    Gtk::Widget* pageWidget() const
    {
        return window ? findWidget(*window,
                                   [](Gtk::Widget& w) { return WEBKIT_IS_WEB_VIEW(w.gobj()); })
                      : nullptr;
    }
    WebKitWebView* page() const
    {
        Gtk::Widget* widget = pageWidget();
        return widget ? WEBKIT_WEB_VIEW(widget->gobj()) : nullptr;
    }

    // The signed-in main window's controller; none before it is made.
    VLMainController* mainController() const
    {
        auto* holder = dynamic_cast<app::MainControllerWindow*>(delegate->mainController());
        return holder ? &holder->controller() : nullptr;
    }

    // A composer whose window shows, but `besides`, as the application finds the key window's:
    // among those the main window opened. None else.
    std::shared_ptr<VLNewPostController>
    shownComposer(const std::shared_ptr<VLNewPostController>& besides = nullptr) const
    {
        VLMainController* main = mainController();
        if (!main) {
            return nullptr;
        }
        for (Gtk::Window* shown : app->get_windows()) {
            if (auto composer = main->composerForWindow(shown);
                composer && composer != besides && shown->get_visible()) {
                return composer;
            }
        }
        return nullptr;
    }

    // Waits for a composer's window (not that of `besides`) to show with its editor and its
    // text settled.
    std::shared_ptr<VLNewPostController>
    waitForComposer(const std::shared_ptr<VLNewPostController>& besides = nullptr) const
    {
        std::shared_ptr<VLNewPostController> composer;
        test::MainLoopRunner::runUntil(
            [&] {
                composer = shownComposer(besides);
                return composer && composer->window()->get_mapped() &&
                       composer->isEditorVisible() && composer->isEditorFocused() &&
                       !composer->isApplyingInitialMarkdownText();
            },
            30);
        return composer && composer->isEditorVisible() ? composer : nullptr;
    }

    // Gives the window the keyboard and waits until the program counts it as the key window.
    bool makeKey(Gtk::Window& key) const
    {
        test::XInput input(key);
        return input.activate() &&
               test::MainLoopRunner::runUntil(
                   [&] { return key.is_active() && platform::activeWindow(*app) == &key; }, 10) &&
               test::MainLoopRunner::runUntilSettled();
    }

    // New Post by its shortcut in the main window, which must be shown: the new composer (one
    // open already is `besides`), once its editor has the keys.
    std::shared_ptr<VLNewPostController>
    openComposerByKey(const std::shared_ptr<VLNewPostController>& besides = nullptr) const
    {
        test::XInput input(*window);
        if (!input.activate() || !input.press(XK_n, {XK_Control_L})) {
            return nullptr;
        }
        return waitForComposer(besides);
    }

    // Types the letters into the composer as keys, and waits for its editor to hold the text.
    static bool typeInto(VLNewPostController& composer, const std::string& letters,
                         const std::string& text)
    {
        test::XInput input(*composer.window());
        for (char letter : letters) {
            if (!input.press(static_cast<KeySym>(letter))) {
                return false;
            }
        }
        return test::MainLoopRunner::runUntil(
            [&] { return composer.currentMarkdownText() == text && composer.isDocumentEdited(); },
            10);
    }

    // The composer's save question, once it shows.
    static Gtk::Window* waitForSaveQuestion(VLNewPostController& composer)
    {
        auto& view = dynamic_cast<writing::ComposerWindow&>(*composer.ui());
        test::MainLoopRunner::runUntil([&] { return view.saveChangesAlert() != nullptr; }, 10);
        return view.saveChangesAlert();
    }

    // The item of an open popover menu by its label, once it shows where a click reaches it.
    static Gtk::Widget* waitForMenuItem(Gtk::Popover& menu, const std::string& label)
    {
        Gtk::Widget* item = nullptr;
        test::MainLoopRunner::runUntil(
            [&] {
                item = menu.get_mapped()
                           ? test::findWidget(menu,
                                              [&](Gtk::Widget& w) {
                                                  auto* text = dynamic_cast<Gtk::Label*>(&w);
                                                  return text && text->get_text().raw() == label &&
                                                         text->get_mapped();
                                              })
                           : nullptr;
                return item && item->get_width() > 0 && test::MainLoopRunner::runUntilSettled();
            },
            10);
        return item;
    }

    // How many web views are alive now: the watch of what outlives its window counts them.
    static size_t webViewsAlive()
    {
        const auto names = test::whatOutlivesWindows(0);
        return static_cast<size_t>(std::count(names.begin(), names.end(), "web view"));
    }

    test::ScopedXdgHome xdg;
    standin::StandIn standIn;
    Glib::RefPtr<Gtk::Application> app = Gtk::Application::create(
        "org.vesket.DesktopServicesTests", Gio::Application::Flags::NON_UNIQUE);
    test::TestServices fakes{platform::makeGLibMainQueue()};
    std::shared_ptr<VLAppDelegate> delegate;
    Gtk::Window* window = nullptr;
    VLSidebarTableView* table = nullptr;
    int quits = 0;
};

} // namespace vl::test
