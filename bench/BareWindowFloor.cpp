// The floor of the start-up and memory benchmarks: a bare GTK window with a WebKit view that
// loads no page and a list of as many labels as the program's timeline shows. It is a program
// of its own linking only gtkmm and WebKitGTK, so the floor pays none of the program's linking
// and loading (its libraries, their relocations, its static objects), which belong to the
// program's figure. The benchmarks start it from beside their own binary.
//
//     BareWindowFloor (--first-frame | --idle) --entries N
//
// --first-frame prints "first-frame" after the window's first painted frame and exits;
// --idle prints "idle ..." once its private memory has stayed steady, and stays shown.

#include "ChildReport.h"

#include <gtkmm/application.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/noselection.h>
#include <gtkmm/paned.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/stringobject.h>
#include <gtkmm/window.h>

#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// `painted` runs after the window's first frame, with the window still shown.
int runFloorWindow(int rows, std::function<void()> painted)
{
    auto app =
        Gtk::Application::create("net.vesket.BenchFloor", Gio::Application::Flags::NON_UNIQUE);
    std::unique_ptr<Gtk::Window> window;
    app->signal_activate().connect([&] {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1100, 760);
        auto* split = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
        std::vector<Glib::ustring> texts;
        texts.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            texts.push_back("Entry " + std::to_string(i));
        }
        auto list = Gtk::StringList::create(texts);
        auto factory = Gtk::SignalListItemFactory::create();
        factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            item->set_child(*Gtk::make_managed<Gtk::Label>());
        });
        factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto text = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
            dynamic_cast<Gtk::Label*>(item->get_child())->set_text(text->get_string());
        });
        auto* listView = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(list), factory);
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_child(*listView);
        scroll->set_size_request(310, -1);
        split->set_start_child(*scroll);
        // The program loads no page at start either, so no web process starts here.
        GtkWidget* web = webkit_web_view_new();
        split->set_end_child(*Glib::wrap(web));
        window->set_child(*split);
        vl::bench::afterFirstFrame(
            *window, [] { return true; }, painted);
        app->add_window(*window);
        window->present();
    });
    return app->run(0, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    std::function<void()> painted;
    int rows = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--first-frame") == 0) {
            painted = vl::bench::printFrameLineAndExit;
        } else if (std::strcmp(argv[i], "--idle") == 0) {
            painted = [] { vl::bench::reportIdleAfterQuiet(0); };
        } else if (std::strcmp(argv[i], "--entries") == 0 && i + 1 < argc) {
            rows = std::atoi(argv[++i]);
        }
    }
    if (!painted || rows < 0) {
        std::fprintf(stderr, "usage: BareWindowFloor (--first-frame | --idle) --entries N\n");
        return 64;
    }
    return runFloorWindow(rows, std::move(painted));
}
